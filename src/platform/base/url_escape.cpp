/*
 * Escapes byte by byte in one pass, reserving the input's length because the output only grows.
 */
#include "platform/base/url_escape.h"

namespace vorel::platform {

std::string EscapeUrlBytes(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Space is 0x20 and DEL is 0x7F: a blank becomes "%20", and é's UTF-8 bytes become "%C3%A9".
    if (byte <= 0x20 || byte >= 0x7F) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace vorel::platform
