// The three qualities in which a song is offered, in the order of a song's links.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/index/file_record.h"

namespace catalog {

enum class Tier : std::uint8_t { kStandard = 0, kHigh = 1, kLossless = 2 };
inline constexpr std::array<Tier, 3> kTiers = {Tier::kStandard, Tier::kHigh, Tier::kLossless};

inline std::size_t TierIndex(Tier tier) { return static_cast<std::size_t>(tier); }

// "standard", "high", "lossless": the tier's word in song links.
std::string_view TierWord(Tier tier);
std::optional<Tier> TierFromWord(std::string_view word);

// "标准", "高品", "无损": the tier's label on the result page.
std::string_view TierLabel(Tier tier);

// Lossless files (FLAC, WAV, ALAC) are lossless; lossy files of 256 kbit/s or more are
// high; other lossy files are standard.
Tier TierOfFile(const FileRecord& file);

}  // namespace catalog
