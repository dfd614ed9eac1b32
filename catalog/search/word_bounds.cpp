/*
 * Finds character kinds and word rules, and word boundaries where at least one side is not ASCII.
 * ASCII kinds come from a table built at compile time. Other characters are decoded and classified
 * by KindOf.
 */
#include "catalog/search/word_bounds.h"

#include <array>

#include "catalog/text/utf8.h"

namespace catalog {
namespace {

// The kinds of ASCII characters, looked up without a call.
constexpr std::array<CharKind, 128> MakeAsciiKinds() {
  std::array<CharKind, 128> kinds{};
  for (int c = '0'; c <= '9'; ++c) kinds[c] = CharKind::kDigit;
  for (int c = 'a'; c <= 'z'; ++c) kinds[c] = CharKind::kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) kinds[c] = CharKind::kLetter;
  return kinds;
}
constexpr std::array<CharKind, 128> kAsciiKinds = MakeAsciiKinds();

// The kind of the character that ends at `pos` (above 0).
CharKind KindBefore(std::string_view text, std::size_t pos) {
  // Steps back over UTF-8 continuation bytes to the character's lead byte. It takes at most three
  // steps and never goes before byte 0.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return KindAt(text, start);
}

}  // namespace

CharKind KindAt(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return kAsciiKinds[byte];
  return KindOf(NextCodePoint(text, pos));
}

WordRule RuleOf(std::string_view word) {
  bool digits = true;
  // Example: "2010" is a number, "abc1" must start a word, and a word beginning with an unspaced
  // character may match anywhere.
  for (const char c : word) digits = digits && c >= '0' && c <= '9';
  if (digits) return WordRule::kNumber;
  return KindAt(word, 0) == CharKind::kUnspaced ? WordRule::kAnywhere : WordRule::kWordStart;
}

bool BoundaryBeyondAscii(std::string_view text, std::size_t pos) {
  return IsBoundary(KindBefore(text, pos), KindAt(text, pos));
}

}  // namespace catalog
