// Answers that carry audio: a complete file with its length and a byte range, or a made
// tier while it is being made, sent as it grows under the length it will have and cut
// off, never ended as complete, when the making fails.
//
// A Range header asking for one range is honoured (a suffix "-N", an open end "N-", ends
// past the last byte cut back); a range that starts past the end answers 416; several
// ranges, or a header that is not a byte range, get the whole file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/front/exchange.h"
#include "catalog/index/file_record.h"
#include "catalog/tiers/tier_maker.h"
#include "platform/base/unique_fd.h"

namespace catalog {

// An error answer: `message` and a line break, as plain text.
front::Answer Fail(int status, const std::string& message);

// The byte range [first, first + length) that `range` asks for in content of `size`
// bytes: the whole when it asks for none (or for what is not one byte range), nothing
// when it lies past the end.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  bool partial = false;
};
std::optional<ByteRange> ParseByteRange(std::string_view range, std::uint64_t size);

// Opens the file at `path` that `record` describes, for serving. It is opened without
// blocking (a FIFO put in its place cannot hold a thread) and kept only when it is a
// regular file with the record's device, inode, size and modification time: anything
// else is not the file that was indexed. Invalid when it is not.
vorel::platform::UniqueFd OpenIndexedFile(const std::string& path, const FileRecord& record);

// The open file `fd` of `size` bytes as an answer of type `type`, for the Range header
// `range`.
front::Answer FileAnswer(vorel::platform::UniqueFd fd, std::uint64_t size, const std::string& type,
                         std::string_view range);

// A file of the cache (by path) as FileAnswer does; 404 when it has gone.
front::Answer CachedFileAnswer(const std::string& path, const std::string& type, std::string_view range);

// A made tier of type `type` from its job, once its length is known (`progress`): from the
// file while it grows, or from the cache when it is done; 500 when the making failed.
front::Answer MadeTierAnswer(const std::shared_ptr<TranscodeJob>& job, const TranscodeJob::Progress& progress,
                             std::string_view range, const std::string& type);

}  // namespace catalog
