// One file of a music folder as the index keeps it: where it is, the size and time that
// tell whether it changed, and what reading it gave.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/scan/track.h"

namespace catalog {

// A track's names in the folded form that searches compare (catalog/text/fold.h).
struct FoldedNames {
  std::string artist;
  std::string title;
  std::string album;

  bool operator==(const FoldedNames&) const = default;
};

struct FileRecord {
  std::int64_t id = 0;       // the index's row id; stable while the file stays
  std::int64_t rootId = 0;   // the music folder it was found in
  std::string relativePath;  // under that folder, '/'-separated, bytes as on disk
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  SkipReason skip = SkipReason::kNone;  // kNone: an audio file that the collection holds
  Track track;                          // when `skip` is kNone
  FoldedNames folded;                   // when `skip` is kNone

  bool IsTrack() const { return skip == SkipReason::kNone; }
};

}  // namespace catalog
