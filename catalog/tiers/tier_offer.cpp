/*
 * Decides, for each tier in kTiers order up to the song's best, whether its own original is served
 * as it is or which original it is made from, using ServedAsItIs and CanMakeFrom.
 */
#include "catalog/tiers/tier_offer.h"

namespace catalog {

std::vector<OfferedTier> OfferedTiers(const Song& song) {
  std::vector<OfferedTier> offered;
  const Tier best = song.BestTier();
  for (const Tier tier : kTiers) {
    if (TierIndex(tier) > TierIndex(best)) break;
    const FilePtr& original = song.originals[TierIndex(tier)];
    if (original && ServedAsItIs(*original, tier)) {
      offered.push_back({tier, original, nullptr});
      continue;
    }
    // The best source first: lossless, then the lossy originals down to this tier's own.
    for (std::size_t above = TierIndex(best) + 1; above-- > TierIndex(tier);) {
      const FilePtr& source = song.originals[above];
      if (source && !source->undecodable && CanMakeFrom(*source, tier)) {
        offered.push_back({tier, nullptr, source});
        break;
      }
    }
  }
  return offered;
}

bool ServedAsItIs(const FileRecord& file, Tier tier) {
  if (tier == Tier::kLossless) return file.lossless && !file.cue;
  return file.format == AudioFormat::kMp3 && !file.cue;
}

bool CanMakeFrom(const FileRecord& file, Tier tier) {
  const Tier own = TierOfFile(file);
  // A file makes any lower tier, and its own tier only when it is not served as it is, e.g. an AAC
  // file or a cue track.
  return TierIndex(tier) < TierIndex(own) || (tier == own && !ServedAsItIs(file, tier));
}

int MadeTierBitrate(Tier tier) {
  switch (tier) {
    case Tier::kStandard:
      return 128;
    case Tier::kHigh:
      return 320;
    // 0 marks that lossless is never made as an MP3.
    case Tier::kLossless:
      return 0;
  }
  return 0;
}

}  // namespace catalog
