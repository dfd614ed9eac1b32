#include "catalog/scan/clean_text.h"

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
  std::string clean(TrimBlanks(WithoutControlCharacters(MakeValidUtf8(text))));
  ClipUtf8(clean, kMaxTextBytes);
  return std::string(TrimBlanks(clean));
}

}  // namespace catalog
