/*
 * Converts UTF-8 text to another encoding with a single iconv call and returns an empty string if
 * anything fails.
 */
#include "support/encode_text.h"

#include <iconv.h>

namespace vorel::test {

std::string EncodeText(const char* encoding, const std::string& utf8) {
  const iconv_t descriptor = iconv_open(encoding, "UTF-8");
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return {};
  // Four bytes per input byte plus four, so one call can take the whole output; the unused tail is
  // cut off afterwards.
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());  // iconv's signature; it does not write there
  std::size_t inLeft = utf8.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const bool ok = iconv(descriptor, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(descriptor);
  if (!ok) return {};
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace vorel::test
