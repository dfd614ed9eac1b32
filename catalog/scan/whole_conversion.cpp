#include "catalog/scan/whole_conversion.h"

#include <cerrno>

namespace catalog {

ConversionOutcome ConvertWhole(const vorel::platform::IconvConverter& converter, std::string_view in,
                               std::string& out) {
  out.clear();
  if (!converter.valid()) return ConversionOutcome::kUnavailable;
  converter.reset();
  // Four output bytes per input byte hold every conversion to UTF-8 of the encodings
  // used here; the loop still grows the buffer should one need more.
  out.resize(in.size() * 4 + 4);
  char* inPtr = const_cast<char*>(in.data());  // iconv's signature; it does not write there
  std::size_t inLeft = in.size();
  std::size_t used = 0;
  while (true) {
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t result = iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    used = out.size() - outLeft;
    if (result != static_cast<std::size_t>(-1)) {
      // Flush whatever the converter still holds (a stateless encoding holds nothing).
      if (iconv(converter.get(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        out.clear();
        return ConversionOutcome::kIllFormed;
      }
      used = out.size() - outLeft;
      out.resize(used);
      return ConversionOutcome::kConverted;
    }
    if (error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(used);
    if (error == EINVAL) return ConversionOutcome::kTruncated;
    out.clear();
    return ConversionOutcome::kIllFormed;
  }
}

}  // namespace catalog
