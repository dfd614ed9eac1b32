// Reads one audio file with TagLib: its tags (artist, title, album, track number) and its
// audio properties (duration, bitrate, sample rate, codec), then fills in what the tags
// leave out from the file's path (name_fallback.h) and repairs text that old taggers
// wrote in GBK while declaring Latin-1 (legacy_text.h).
//
// Never throws, never crashes on corrupt, truncated, empty or hostile files; never
// writes to the file. Safe to call from several threads at once on different files.
#pragma once

#include <string>
#include <string_view>

#include "catalog/scan/track.h"

namespace catalog {

struct ReadResult {
  Track track;                           // meaningful when `skip` is kNone
  SkipReason skip = SkipReason::kNone;
  std::string detail;                    // why it was skipped, for the warning line
};

// `path` is the file to open; `relativePath` its path under the music folder
// ("Artist/Album/01 Title.flac", the bytes as on disk), which the name fallbacks read.
ReadResult ReadTrackFile(const std::string& path, std::string_view relativePath);

// The same from the file's bytes in memory; `relativePath` also gives the format by its
// extension.
ReadResult ReadTrackBytes(std::string_view bytes, std::string_view relativePath);

}  // namespace catalog
