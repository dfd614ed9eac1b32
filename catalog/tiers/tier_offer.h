// Which tiers a song offers and where each comes from.
//
// Standard is an MP3 at 128 kbit/s, high an MP3 at 320 kbit/s, lossless the lossless
// original. A song offers every tier at or below its best original: a lossless original
// gives all three, a lossy one of 256 kbit/s or more gives standard and high, any other
// standard only. A tier with an original file of its own serves that file; a missing
// lower tier is made from the song's best original whose sound can be decoded (one that
// failed to decode is passed over), and is not offered when there is none.
#pragma once

#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

struct OfferedTier {
  Tier tier;
  FilePtr original;  // the file that serves the tier, or null when it is made
  FilePtr source;    // the file it is made from, when it is made
};

// In the order standard, high, lossless.
std::vector<OfferedTier> OfferedTiers(const Song& song);

// The bitrate of a made tier (128 or 320); 0 for lossless, which is never made.
int MadeTierBitrate(Tier tier);

}  // namespace catalog
