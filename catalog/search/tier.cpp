/*
 * Maps each tier to its link word and page label and back, and gives each file its tier from
 * losslessness and bitrate.
 */
#include "catalog/search/tier.h"

namespace catalog {

std::string_view TierWord(Tier tier) {
  switch (tier) {
    case Tier::kStandard:
      return "standard";
    case Tier::kHigh:
      return "high";
    case Tier::kLossless:
      return "lossless";
  }
  // Reached only for a value outside the three enumerators.
  return "standard";
}

std::optional<Tier> TierFromWord(std::string_view word) {
  for (const Tier tier : kTiers) {
    if (TierWord(tier) == word) return tier;
  }
  return std::nullopt;
}

std::string_view TierLabel(Tier tier) {
  switch (tier) {
    case Tier::kStandard:
      return "标准";
    case Tier::kHigh:
      return "高品";
    case Tier::kLossless:
      return "无损";
  }
  return "标准";
}

Tier TierOfFile(const FileRecord& file) {
  if (file.lossless) return Tier::kLossless;
  // Example: a lossy file of 320 kbit/s is high, one of exactly 256 is high, and one of 192 is
  // standard.
  return file.bitrateKbps >= 256 ? Tier::kHigh : Tier::kStandard;
}

}  // namespace catalog
