// One glibc iconv conversion descriptor, owned; converts whole texts to UTF-8.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace catalog {

class IconvConverter {
 public:
  enum class Outcome {
    kConverted,   // every byte converted
    kTruncated,   // converted up to an incomplete character at the very end
    kIllFormed,   // a byte sequence that the source encoding does not define
    kUnavailable  // the converter could not be opened
  };

  IconvConverter(const char* toCode, const char* fromCode);
  ~IconvConverter();
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  // Converts `in` into `out` (replaced). On kTruncated `out` holds the complete part.
  Outcome Convert(std::string_view in, std::string& out);

 private:
  iconv_t descriptor_;
};

}  // namespace catalog
