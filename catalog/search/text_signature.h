// A 192-bit summary of which characters and character pairs a folded text holds, so that
// a search can pass over most songs that cannot hold a word without reading their text:
// if a text holds a word, the text's signature has every bit of the word's signature.
// (The reverse need not hold: the summary is a filter, the text decides.)
#pragma once

#include <cstdint>
#include <string_view>

namespace catalog {

struct TextSignature {
  std::uint64_t ascii = 0;  // ASCII characters
  std::uint64_t wide = 0;   // other characters
  std::uint64_t pairs = 0;  // characters that follow each other

  TextSignature& operator|=(const TextSignature& other) {
    ascii |= other.ascii;
    wide |= other.wide;
    pairs |= other.pairs;
    return *this;
  }
  // Whether a text with this signature may hold every text whose signature is `other`.
  bool Covers(const TextSignature& other) const {
    return (ascii & other.ascii) == other.ascii && (wide & other.wide) == other.wide &&
           (pairs & other.pairs) == other.pairs;
  }
};

// The signature of a folded UTF-8 text; bytes below 0x20 separate pieces (no pair spans
// them).
TextSignature SignatureOf(std::string_view folded);

}  // namespace catalog
