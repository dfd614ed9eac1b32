#include "catalog/scan/iconv_converter.h"

#include <cerrno>

namespace catalog {
namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

}  // namespace

IconvConverter::IconvConverter(const char* toCode, const char* fromCode)
    : descriptor_(iconv_open(toCode, fromCode)) {}

IconvConverter::~IconvConverter() {
  if (descriptor_ != kNoDescriptor) iconv_close(descriptor_);
}

IconvConverter::Outcome IconvConverter::Convert(std::string_view in, std::string& out) {
  out.clear();
  if (descriptor_ == kNoDescriptor) return Outcome::kUnavailable;
  iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  // Four output bytes per input byte hold every conversion to UTF-8 of the encodings
  // used here; the loop still grows the buffer should one need more.
  out.resize(in.size() * 4 + 4);
  char* inPtr = const_cast<char*>(in.data());  // iconv's signature; it does not write there
  std::size_t inLeft = in.size();
  std::size_t used = 0;
  while (true) {
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t result = iconv(descriptor_, &inPtr, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    used = out.size() - outLeft;
    if (result != static_cast<std::size_t>(-1)) {
      // Flush whatever the converter still holds (a stateless encoding holds nothing).
      if (iconv(descriptor_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        out.clear();
        return Outcome::kIllFormed;
      }
      used = out.size() - outLeft;
      out.resize(used);
      return Outcome::kConverted;
    }
    if (error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(used);
    if (error == EINVAL) return Outcome::kTruncated;
    out.clear();
    return Outcome::kIllFormed;
  }
}

}  // namespace catalog
