/*
 * Decodes bytes in a declared charset into code page 936. iconv turns them into UTF-16LE one
 * buffer at a time, and each byte it cannot decode becomes U+FFFD. A leading byte order mark is
 * dropped, and Utf16ToCp936 then does the final encoding.
 */
#include "platform/charset/charset_decoder.h"

#include <cerrno>

#include "platform/base/iconv_converter.h"
#include "platform/codepage/code_page_936.h"

namespace vorel::platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// iconv takes suffixes such as "//TRANSLIT" and lists with ","; a declared charset is a
// plain name.
bool IsPlainName(std::string_view name) {
  // An empty name or one longer than 64 characters is refused before iconv sees it.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> DecodeToCp936(std::string_view charset, std::string_view bytes) {
  if (!IsPlainName(charset)) return std::nullopt;
  const std::string from(charset);
  IconvConverter converter("UTF-16LE", from.c_str());
  if (!converter.valid()) return std::nullopt;

  std::u16string units;
  // Reserved by input size; the 16 units of slack cover short inputs that grow.
  units.reserve(bytes.size() + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[16384];
  auto flush = [&units, &buffer](size_t produced) {
    // Each pair of output bytes is one little-endian UTF-16 unit.
    for (size_t i = 0; i + 1 < produced; i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                            (static_cast<unsigned char>(buffer[i + 1]) << 8)));
    }
  };
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    flush(sizeof buffer - outLeft);
    if (rc != static_cast<size_t>(-1)) continue;
    // E2BIG only means the buffer was full; it has been flushed, so the loop goes on with a fresh
    // buffer.
    if (errno == E2BIG) continue;
    // EILSEQ: a byte that starts no character; EINVAL: a character cut off at the end.
    units.push_back(kReplacement);
    // A cut-off character at the end gives one replacement and ends the input. After an illegal
    // byte only that byte is skipped, so each bad byte gives its own U+FFFD.
    if (errno == EINVAL) break;
    ++in;
    --inLeft;
  }
  char* out = buffer;
  size_t outLeft = sizeof buffer;
  // Null input makes iconv write any output it still holds.
  iconv(converter.get(), nullptr, nullptr, &out, &outLeft);  // close any shift state
  flush(sizeof buffer - outLeft);
  if (!units.empty() && units.front() == u'\uFEFF') units.erase(units.begin());
  return Utf16ToCp936(units);
}

}  // namespace vorel::platform
