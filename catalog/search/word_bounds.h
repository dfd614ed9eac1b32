// Where words begin and end in folded text (catalog/text/fold.h), and the rules by which
// a keyword's words are found in a name.
//
// A word boundary lies between two characters of different kinds (catalog/text/
// char_kind.h: letters, digits, unspaced scripts), next to any separator (blanks, the
// controls that part a song's names, symbols), and at either end of the text. Two
// letters, two digits or two unspaced characters in a row are one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/text/char_kind.h"

namespace catalog {

// Whether a word boundary lies between a character of kind `before` and one of kind
// `after`.
inline bool IsBoundary(CharKind before, CharKind after) {
  return before != after || before == CharKind::kSeparator;
}

// The kind of the character that starts at byte `pos` of `text`.
CharKind KindAt(std::string_view text, std::size_t pos);

// The same between two characters of which one is not ASCII.
bool BoundaryBeyondAscii(std::string_view text, std::size_t pos);

enum class WordRule : std::uint8_t {
  kNumber,     // all digits: a whole number, with a boundary before and after it
  kWordStart,  // begins at a boundary (the start of a word); may end inside one
  kAnywhere,   // begins with an unspaced character: anywhere at all
};

// The rule for `word` (folded, without blanks, not empty), by its characters.
WordRule RuleOf(std::string_view word);

// Whether a word boundary lies at byte `pos` of `text` (a character's first byte, or
// text.size()). Inline for two ASCII characters, the common case.
inline bool BoundaryAt(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return true;
  const auto before = static_cast<unsigned char>(text[pos - 1]),
             after = static_cast<unsigned char>(text[pos]);
  if ((before | after) >= 0x80) return BoundaryBeyondAscii(text, pos);
  const auto kind = [](unsigned char c) {
    return c >= '0' && c <= '9'                     ? CharKind::kDigit
           : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? CharKind::kLetter
                                                    : CharKind::kSeparator;
  };
  return IsBoundary(kind(before), kind(after));
}

// Whether the `length` bytes at `pos` of `text` are a place where a word of `rule` is
// found.
inline bool FitsRule(std::string_view text, std::size_t pos, std::size_t length, WordRule rule) {
  switch (rule) {
    case WordRule::kAnywhere:
      return true;
    case WordRule::kWordStart:
      return BoundaryAt(text, pos);
    case WordRule::kNumber:
      return BoundaryAt(text, pos) && BoundaryAt(text, pos + length);
  }
  return false;
}

// Whether the `length` bytes at `pos` are a whole word: boundaries at both ends.
inline bool IsWholeWord(std::string_view text, std::size_t pos, std::size_t length) {
  return BoundaryAt(text, pos) && BoundaryAt(text, pos + length);
}

}  // namespace catalog
