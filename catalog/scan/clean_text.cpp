/*
 * Normalises names from tags: CleanText makes the text valid UTF-8 without control characters,
 * then walks it code point by code point, collapsing white space and dropping format characters,
 * and finally clips it with ClipUtf8 and trims it with TrimBlanks.
 */
#include "catalog/scan/clean_text.h"

#include <glib.h>

#include "catalog/text/utf8.h"

namespace catalog {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void ClipUtf8(std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

std::string CleanText(std::string_view text) {
  const std::string visible = WithoutControlCharacters(MakeValidUtf8(text));
  std::string clean;
  clean.reserve(visible.size());
  bool pendingBlank = false;
  for (std::size_t i = 0; i < visible.size();) {
    const std::size_t start = i;
    const std::uint32_t c = NextCodePoint(visible, i);
    if (c == ' ' || (c >= 0x80 && g_unichar_isspace(c))) {
      // A blank is only remembered and written before the next visible character, so leading and
      // repeated blanks vanish; skipped format characters leave it pending.
      pendingBlank = !clean.empty();
      continue;
    }
    if (c >= 0x80 && g_unichar_type(c) == G_UNICODE_FORMAT) continue;
    if (pendingBlank) clean.push_back(' ');
    pendingBlank = false;
    clean.append(visible, start, i - start);
  }
  // Clipping can end the text just after a blank, so trimming must come after it.
  ClipUtf8(clean, kMaxTextBytes);
  return std::string(TrimBlanks(clean));
}

}  // namespace catalog
