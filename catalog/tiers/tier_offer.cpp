#include "catalog/tiers/tier_offer.h"

namespace catalog {

std::vector<OfferedTier> OfferedTiers(const Song& song) {
  std::vector<OfferedTier> offered;
  const Tier best = song.BestTier();
  const FilePtr& source = song.originals[TierIndex(best)];
  for (const Tier tier : kTiers) {
    if (TierIndex(tier) > TierIndex(best)) break;
    const FilePtr& original = song.originals[TierIndex(tier)];
    offered.push_back(original ? OfferedTier{tier, original, nullptr} : OfferedTier{tier, nullptr, source});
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
