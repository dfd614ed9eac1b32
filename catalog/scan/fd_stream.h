// A read-only TagLib stream over an open file descriptor, which it owns.
//
// Reads go through one window of up to 64 KiB read with pread(2): a small file is read
// whole by the first read, and TagLib's many small reads of a large file (headers,
// frame scans, the tags at its end) cost one system call per window rather than one
// each. Blocks that lie inside the window are handed out without copying. A single read
// larger than kMaxBlockBytes is refused (TagLib then treats that tag or block as
// damaged), so a file that declares a huge tag cannot make the reader hold more than
// that at once. Writing does nothing.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <cstdint>
#include <string>

#include "platform/base/unique_fd.h"

namespace catalog {

class FdStream final : public TagLib::IOStream {
 public:
  static constexpr unsigned long kWindowBytes = 64 * 1024;
  static constexpr unsigned long kMaxBlockBytes = 64 * 1024 * 1024;

  // `length` is the file's size when it was opened; `name` is kept for TagLib's messages.
  FdStream(vorel::platform::UniqueFd fd, std::uint64_t length, std::string name);

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position position) override;
  long tell() const override { return position_; }
  long length() override { return length_; }
  void truncate(long) override {}

  // The errno of the first read that failed (an I/O error, not the end of the file);
  // 0 when none did.
  int readError() const { return readError_; }

 private:
  // Reads up to `count` bytes at `offset` into `into` (resized to what was read).
  bool ReadAt(long offset, unsigned long count, TagLib::ByteVector& into);

  vorel::platform::UniqueFd fd_;
  long length_ = 0;
  long position_ = 0;
  std::string name_;
  TagLib::ByteVector window_;
  long windowStart_ = 0;
  int readError_ = 0;
};

}  // namespace catalog
