#include "catalog/text/char_kind.h"

#include <glib.h>

namespace catalog {

CharKind KindOf(std::uint32_t c) {
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return CharKind::kLetter;
    if (c >= '0' && c <= '9') return CharKind::kDigit;
    return CharKind::kSeparator;
  }
  // The Japanese marks and symbols between (prolonged sound, iteration marks) belong
  // with the kana whatever script Unicode files them under.
  if (c >= 0x3000 && c <= 0x30FF) return c <= 0x3004 ? CharKind::kSeparator : CharKind::kUnspaced;
  // The common blocks of Han and Hangul, without a look at the script table.
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3)) return CharKind::kUnspaced;
  switch (g_unichar_get_script(c)) {
    case G_UNICODE_SCRIPT_HAN:
    case G_UNICODE_SCRIPT_HIRAGANA:
    case G_UNICODE_SCRIPT_KATAKANA:
    case G_UNICODE_SCRIPT_HANGUL:
    case G_UNICODE_SCRIPT_BOPOMOFO:
    case G_UNICODE_SCRIPT_YI:
    case G_UNICODE_SCRIPT_THAI:
    case G_UNICODE_SCRIPT_LAO:
    case G_UNICODE_SCRIPT_KHMER:
    case G_UNICODE_SCRIPT_MYANMAR:
    case G_UNICODE_SCRIPT_TIBETAN:
      return CharKind::kUnspaced;
    default:
      break;
  }
  if (g_unichar_isdigit(c)) return CharKind::kDigit;
  if (g_unichar_isalpha(c) || g_unichar_ismark(c)) return CharKind::kLetter;
  return CharKind::kSeparator;
}

}  // namespace catalog
