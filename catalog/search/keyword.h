// A search keyword as the search uses it: folded (catalog/text/fold.h), split at blanks
// into words, each with the rule by which it is found (word_bounds.h), and bounded, so
// that no keyword costs more than a short one:
//  - a word written twice counts once;
//  - a word that another word of the keyword already implies goes ("love" beside
//    "lovely": a name where "lovely" starts a word has "love" start one too; "花" beside
//    "花开"; but "42" stays beside "x42", which "x420" holds without a whole 42);
//  - then at most kMaxKeywordWords words and kMaxKeywordBytes bytes of them, in the
//    keyword's order; a first word longer than that is cut.
// Only the first kMaxRawKeywordBytes bytes of what was asked are read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/search/word_bounds.h"

namespace catalog {

inline constexpr std::size_t kMaxKeywordWords = 16;
inline constexpr std::size_t kMaxKeywordBytes = 256;
inline constexpr std::size_t kMaxRawKeywordBytes = 16 * 1024;

struct KeywordWord {
  std::string text;  // folded, no blanks, not empty
  WordRule rule;

  bool operator==(const KeywordWord&) const = default;
};

struct Keyword {
  std::vector<KeywordWord> words;  // none: the keyword asks for every song
  std::string folded;              // the whole keyword folded: what an exact title equals
};

Keyword ParseKeyword(std::string_view keyword);

}  // namespace catalog
