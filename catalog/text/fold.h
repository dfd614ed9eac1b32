// The form in which the service compares and sorts names: two texts that a listener would
// call the same name fold to the same bytes. Names and keywords are folded alike.
//  - invisible format characters go (zero-width space and joiners, BOM, bidi marks,
//    soft hyphen);
//  - compatibility forms are unified (Unicode compatibility decomposition): full-width
//    letters, digits and punctuation become their usual forms, half-width katakana
//    full-width, ligatures their letters;
//  - case is folded (ß becomes ss, final σ plain σ);
//  - marks come off Latin, Greek and Cyrillic letters (é→e, ö→o, й→и, ά→α) and off
//    symbols, digits and blanks, never off kana (が stays が), Hangul or other scripts,
//    where they are part of the letter; letters that Unicode does not decompose but
//    readers take for a plain one are spelled plainly (ø→o ł→l đ→d ð→d ħ→h ı→i ŧ→t
//    æ→ae œ→oe þ→th);
//  - katakana become hiragana (キャリー and きゃりー fold alike);
//  - traditional Chinese characters become simplified ones, one character at a time,
//    through OpenCC's traditional-to-simplified character table (張學友 and 张学友 fold
//    alike; a character-wise fold keeps a keyword's fold a piece of its name's fold);
//  - punctuation is dropped without a trace (every Unicode punctuation category:
//    apostrophes and quotes of every form, hyphens and dashes, dots, slashes, commas,
//    brackets, ! ? &; and + ~ | ` ´ ʼ and the minus sign), so that "AC/DC" folds to
//    "acdc" and "Don't" to "dont"; control characters are dropped too;
//  - underscores and every run of white space become one ASCII blank; blanks at either
//    end go.
// Ill-formed UTF-8 is repaired first (U+FFFD). Thread-safe; the first call loads the
// character table from OpenCC's data (tens of milliseconds).
#pragma once

#include <string>
#include <string_view>

namespace catalog {

// Names as the index keeps them are folded again when this changes.
inline constexpr std::string_view kFoldVersion = "2";

std::string FoldForSearch(std::string_view text);

// Loads the character table now rather than on the first fold; false (and `error` set)
// when OpenCC's data cannot be read, in which case folding leaves Chinese characters as
// they are.
bool LoadFoldTable(std::string& error);

}  // namespace catalog
