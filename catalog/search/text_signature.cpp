/*
 * Builds a folded text's signature in one pass over its code points. Each character sets one bit
 * in `ascii` or `wide`, and each pair of adjacent characters within a piece sets one bit in
 * `pairs`.
 */
#include "catalog/search/text_signature.h"

#include "catalog/text/utf8.h"

namespace catalog {
namespace {

std::uint64_t Bit(std::uint64_t hash) { return std::uint64_t{1} << (hash % 64); }

std::uint64_t Mix(std::uint64_t value) {
  value *= 0x9E3779B97F4A7C15ull;
  return value ^ (value >> 29);
}

}  // namespace

TextSignature SignatureOf(std::string_view folded) {
  TextSignature signature;
  std::uint32_t previous = 0;  // 0: no character before this one in its piece
  for (std::size_t i = 0; i < folded.size();) {
    const std::uint32_t code = NextCodePoint(folded, i);
    // A byte below 0x20 ends a piece, so resetting `previous` keeps any pair from spanning the
    // controls between a song's names.
    if (code < 0x20) {
      previous = 0;
      continue;
    }
    if (code >= 'a' && code <= 'z') {
      signature.ascii |= Bit(code - 'a');
    } else if (code >= '0' && code <= '9') {
      signature.ascii |= Bit(26 + code - '0');
    } else if (code < 0x80) {
      signature.ascii |= Bit(36 + code % 28);
    } else {
      signature.wide |= Bit(Mix(code));
    }
    // A code point fits in 21 bits, so the packed pair key keeps the two characters apart before
    // mixing.
    if (previous != 0) signature.pairs |= Bit(Mix((std::uint64_t{previous} << 21) | code) >> 7);
    previous = code;
  }
  return signature;
}

}  // namespace catalog
