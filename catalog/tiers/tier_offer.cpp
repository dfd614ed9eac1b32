#include "catalog/tiers/tier_offer.h"

namespace catalog {

std::vector<OfferedTier> OfferedTiers(const Song& song) {
  std::vector<OfferedTier> offered;
  const Tier best = song.BestTier();
  for (const Tier tier : kTiers) {
    if (TierIndex(tier) > TierIndex(best)) break;
    const FilePtr& original = song.originals[TierIndex(tier)];
    if (original) {
      offered.push_back({tier, original, nullptr});
      continue;
    }
    for (std::size_t above = TierIndex(best); above > TierIndex(tier); --above) {
      const FilePtr& source = song.originals[above];
      if (source && !source->undecodable) {
        offered.push_back({tier, nullptr, source});
        break;
      }
    }
  }
  return offered;
}

int MadeTierBitrate(Tier tier) {
  switch (tier) {
    case Tier::kStandard:
      return 128;
    case Tier::kHigh:
      return 320;
    case Tier::kLossless:
      return 0;
  }
  return 0;
}

}  // namespace catalog
