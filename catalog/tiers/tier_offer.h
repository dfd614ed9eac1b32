// Which tiers a song offers and where each comes from.
//
// Standard is an MP3 at 128 kbit/s, high an MP3 at 320 kbit/s, lossless the lossless
// original. A song offers every tier at or below its best original: a lossless original
// gives all three, a lossy one of 256 kbit/s or more gives standard and high, any other
// standard only. A standard or high tier whose original is an MP3 serves that file; a
// lossless tier serves its original, or for a track of a cue sheet the FLAC cut from its
// image. Every other tier is made as an MP3 from the song's best original whose sound can
// be decoded, lossless first (one that failed to decode is passed over): an original in
// another lossy format (AAC, Vorbis, Opus) is never served as standard or high, only made
// into them. A tier that has no such source is not offered.
#pragma once

#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

struct OfferedTier {
  Tier tier;
  FilePtr original;  // the file that serves the tier, or null when it is made
  FilePtr source;    // the file it is made from, when it is made
};

// Whether `file` is served as it is for `tier` (which is its own tier): an MP3 for
// standard and high, any lossless file but a cue track (a range of an image) for lossless.
bool ServedAsItIs(const FileRecord& file, Tier tier);

// Whether `tier` may be made from `file`: a lower tier than the file's own, its own tier
// when the file is not served as it is (a lossy file of another format, a cue track).
bool CanMakeFrom(const FileRecord& file, Tier tier);

// In the order standard, high, lossless.
std::vector<OfferedTier> OfferedTiers(const Song& song);

// The bitrate of a made tier (128 or 320); 0 for lossless, which is never made.
int MadeTierBitrate(Tier tier);

}  // namespace catalog
