// What a character of folded text is to keyword matching: part of a word of letters,
// part of a number, a character of a script written without blanks between its words
// (Chinese, Japanese, Korean, Thai...), or something between words.
#pragma once

#include <cstdint>

namespace catalog {

enum class CharKind : std::uint8_t {
  kSeparator,  // blanks, controls, symbols: nothing a word is made of
  kDigit,      // a decimal digit
  kLetter,     // a letter (or mark) of a script that puts blanks between words
  kUnspaced,   // Han, kana, Hangul, Bopomofo, Yi, Thai, Lao, Khmer, Myanmar, Tibetan
};

CharKind KindOf(std::uint32_t c);

}  // namespace catalog
