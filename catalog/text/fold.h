// The form in which the service compares names: two texts that a listener would call
// the same name fold to the same bytes.
//  - compatibility forms are unified (Unicode NFKC): full-width letters, digits and
//    punctuation become their usual forms, half-width katakana become full-width;
//  - case is folded (Unicode case folding, not the locale's);
//  - traditional Chinese characters become simplified ones, one character at a time,
//    through OpenCC's traditional-to-simplified character table (張學友 and 张学友 fold
//    alike; a character-wise fold keeps a keyword's fold a piece of its name's fold);
//  - every run of white space becomes one ASCII blank; blanks at either end go.
// Ill-formed UTF-8 is repaired first (U+FFFD). Thread-safe; the first call loads the
// character table from OpenCC's data (tens of milliseconds).
#pragma once

#include <string>
#include <string_view>

namespace catalog {

// Names as the index keeps them are folded again when this changes.
inline constexpr std::string_view kFoldVersion = "1";

std::string FoldForSearch(std::string_view text);

// Loads the character table now rather than on the first fold; false (and `error` set)
// when OpenCC's data cannot be read, in which case folding leaves Chinese characters as
// they are.
bool LoadFoldTable(std::string& error);

}  // namespace catalog
