/*
 * Checks and repairs UTF-8 through GLib and strips control characters byte by byte. MakeValidUtf8
 * copies text that is already valid and only otherwise asks GLib for a repaired copy, which the
 * unique_ptr frees with g_free.
 */
#include "catalog/text/utf8.h"

#include <glib.h>

#include <memory>

namespace catalog {

bool IsValidUtf8(std::string_view text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

std::string MakeValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  const std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
  // A null answer from GLib gives an empty string.
  return valid ? std::string(valid.get()) : std::string();
}

std::string WithoutControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' || byte == '\n' || byte == '\r') {
      out.push_back(' ');
    } else if (byte < 0x20 || byte == 0x7F) {
      continue;
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control is the byte 0xC2 followed by 0x80..0x9F, so both bytes are skipped; every
      // other byte of a multibyte sequence is copied as it is.
      ++i;  // U+0080..U+009F
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

}  // namespace catalog
