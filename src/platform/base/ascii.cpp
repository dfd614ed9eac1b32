/*
 * Lowers a string's ASCII letters through AsciiLower, so every other byte, UTF-8 included, passes
 * through unchanged.
 */
#include "platform/base/ascii.h"

#include <algorithm>

namespace vorel::platform {

std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return AsciiLower(c); });
  return lowered;
}

}  // namespace vorel::platform
