/*
 * Merges cookie texts by splitting them into entries, keeping the new ones first and adding old
 * entries whose name is absent, then dropping "=deleted" entries and exact repeats. Names come
 * from CookieName, repeats from JoinUnique, which uses IndexOfText and, for character splits,
 * SplitChars.
 */
#include "http/cookie_text.h"

#include "text/text_primitives.h"

namespace vorel {

namespace {

const Text kSeparator = "; ";
const Text kDeletedMark = "=deleted";

// Trimmed; a trailing ";" gets its blank so that splitting at "; " drops it.
Text TidyCookies(const Text& cookies) {
  Text tidy = TrimBoth(cookies);
  if (TextRight(tidy, 1) == ";") tidy += " ";
  return tidy;
}

}  // namespace

Text MergedCookies(const Text& oldCookies, const Text& newCookies) {
  const TextArray old = SplitText(TidyCookies(oldCookies), kSeparator);
  TextArray merged = SplitText(TidyCookies(newCookies), kSeparator);
  for (const Text& entry : old) {
    // New entries win: an old cookie whose name appears among the new ones, a "=deleted" one
    // included, is not kept.
    if (!HasCookieName(merged, CookieName(entry))) merged.Append(entry);
  }
  Text joined;
  for (const Text& entry : merged) {
    if (TextRight(entry, TextLength(kDeletedMark)) != kDeletedMark) joined += ConcatText(entry, kSeparator);
  }
  // Removes the separator added after the last entry.
  joined = TextLeft(joined, TextLength(joined) - TextLength(kSeparator));
  return JoinUnique(joined, kSeparator, true);
}

Text MergeCookies(Text& oldCookies, Text& newCookies) {
  Text merged = MergedCookies(oldCookies, newCookies);
  newCookies = TidyCookies(newCookies);
  oldCookies = merged;
  return merged;
}

Text CookieName(const Text& entry) {
  const int equals = FindText(entry, "=");
  // FindText counts from 1: for "sid=42" it gives 4, so the 3 bytes "sid" are kept.
  return TrimBoth(equals == -1 ? entry : TextLeft(entry, equals - 1));
}

bool HasCookieName(const TextArray& entries, const Text& name) {
  for (const Text& entry : entries) {
    if (CookieName(entry) == name) return true;
  }
  return false;
}

Text JoinUnique(const Text& text, const Text& separator, bool splitBySeparator) {
  const TextArray pieces = splitBySeparator ? SplitText(text, separator) : SplitChars(text);
  TextArray taken;
  Text result;
  for (const Text& piece : pieces) {
    if (IndexOfText(taken, piece) != -1) continue;
    taken.Append(piece);
    result += ConcatText(piece, separator);
  }
  return TextLeft(result, TextLength(result) - TextLength(separator));
}

TextArray SplitChars(const Text& text) {
  TextArray pieces;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A lead byte of 0x81 or more takes the next byte with it, as does CR before LF; a lead in the
    // last position stands alone.
    const bool pair = (byte >= 0x81 && i + 1 < size) || (byte == '\r' && i + 1 < size && text[i + 1] == '\n');
    const std::size_t width = pair ? 2 : 1;
    pieces.Append(text.substr(i, width));
    i += width;
  }
  return pieces;
}

int IndexOfText(const TextArray& array, const Text& text) {
  // Counting starts at 1, so -1 alone means not found.
  int index = 1;
  for (const Text& member : array) {
    if (member == text) return index;
    ++index;
  }
  return -1;
}

}  // namespace vorel
