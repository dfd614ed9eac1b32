// The three qualities a song is offered in, and what belongs to each of them.
//
// In this order everywhere: the links of a result row, the hidden columns 2 to 4 of the
// result list, the items of the quality box (item data 0 to 2) and the positions of the
// box that 播放 reads.
//
// | Quality   | list column | label  | item data | link in SongEntry | link chosen to play (AppState) |
// | kStandard | 2           | "标准" | 0         | standardUrl       | selectedStandardUrl            |
// | kHigh     | 3           | "高品" | 1         | highUrl           | selectedHighUrl                |
// | kLossless | 4           | "无损" | 2         | losslessUrl       | selectedLosslessUrl            |
#pragma once

#include <optional>
#include <string_view>

#include "search/search_state.h"
#include "text/text_types.h"

namespace vorel {

enum class Quality { kStandard, kHigh, kLossless };

inline constexpr Quality kQualities[] = {Quality::kStandard, Quality::kHigh, Quality::kLossless};

// 0, 1, 2: the quality's item data in the quality box, and its place among the links.
constexpr int QualityNumber(Quality quality) { return static_cast<int>(quality); }

// The hidden column of the result list that holds the quality's link.
constexpr int QualityColumn(Quality quality) { return 2 + QualityNumber(quality); }

// Of three things, the one that belongs to `quality`.
template <class T>
constexpr T OfQuality(Quality quality, T standard, T high, T lossless) {
  switch (quality) {
    case Quality::kStandard:
      return standard;
    case Quality::kHigh:
      return high;
    case Quality::kLossless:
      break;
  }
  return lossless;
}

// The quality's name in the quality box and over its column, in UTF-8.
constexpr std::string_view QualityLabel(Quality quality) {
  return OfQuality<std::string_view>(quality, "标准", "高品", "无损");
}

// The quality that a position of the quality box names for 播放 (position 0 standard, 1
// high, 2 lossless, whatever the box shows there); nullopt for any other position.
constexpr std::optional<Quality> QualityAtPosition(int position) {
  if (position < 0 || position > QualityNumber(Quality::kLossless)) return std::nullopt;
  return static_cast<Quality>(position);
}

// The quality's link in a row.
inline Text& QualityLink(SongEntry& entry, Quality quality) {
  return entry.*OfQuality(quality, &SongEntry::standardUrl, &SongEntry::highUrl, &SongEntry::losslessUrl);
}

}  // namespace vorel
