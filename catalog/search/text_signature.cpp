#include "catalog/search/text_signature.h"

namespace catalog {
namespace {

// The code point starting at `text[i]` (lenient: a stray byte stands for itself), and
// the length of its sequence.
std::uint32_t NextCodePoint(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + length > text.size()) length = 1;
  std::uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return code;
}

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
    std::size_t length;
    const std::uint32_t code = NextCodePoint(folded, i, length);
    i += length;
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
    if (previous != 0) signature.pairs |= Bit(Mix((std::uint64_t{previous} << 21) | code) >> 7);
    previous = code;
  }
  return signature;
}

}  // namespace catalog
