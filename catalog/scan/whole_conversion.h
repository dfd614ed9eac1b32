// Converting a whole text to UTF-8 with one iconv descriptor, and saying how far it got.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/iconv_converter.h"

namespace catalog {

enum class ConversionOutcome {
  kConverted,   // every byte converted
  kTruncated,   // converted up to an incomplete character at the very end
  kIllFormed,   // a byte sequence that the source encoding does not define
  kUnavailable  // the converter could not be opened
};

// Converts `in` into `out` (replaced). On kTruncated `out` holds the complete part.
ConversionOutcome ConvertWhole(const vorel::platform::IconvConverter& converter, std::string_view in,
                               std::string& out);

}  // namespace catalog
