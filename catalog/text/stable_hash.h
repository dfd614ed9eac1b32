// A hash that stays the same from run to run and build to build (FNV-1a, 64 bits), for
// numbers and names that outlive the process: song ids, cache keys.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace catalog {

// The hash of the pieces in order; a piece's end counts, so ("ab", "c") and ("a", "bc")
// differ.
inline std::uint64_t StableHash(std::initializer_list<std::string_view> pieces) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  for (const std::string_view piece : pieces) {
    for (const char c : piece) mix(static_cast<unsigned char>(c));
    mix(0xFF);  // not a byte of UTF-8 text
  }
  return hash;
}

}  // namespace catalog
