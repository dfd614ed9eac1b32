// Scales pictures with libvips: a JPEG or PNG (or any kind libvips reads) in, a JPEG of
// at most `size` pixels on its longer side out (never enlarged: a size above the
// picture's gives a JPEG of its own size), decoded with shrink-on-load. Bounded:
// input larger than kMaxPictureBytes or of more than kMaxPicturePixels pixels, and sizes
// outside [1, kMaxScaledSize], are refused before any pixel is decoded. Thread-safe; the
// first call starts libvips for the process (its operation cache off).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace catalog {

inline constexpr std::uint64_t kMaxPicturePixels = 64'000'000;
inline constexpr int kMaxScaledSize = 4096;

enum class ScaleError : std::uint8_t { kNone, kTooLarge, kInvalid, kBadSize };

struct ScaledPicture {
  ScaleError error = ScaleError::kNone;
  std::string detail;
  std::string jpeg;  // when error is kNone
  int width = 0, height = 0;
};

ScaledPicture ScalePicture(std::string_view bytes, int size);

// The MIME type that a picture's first bytes show ("image/jpeg", "image/png",
// "image/gif", "image/webp"); empty when none of these.
std::string_view PictureMimeType(std::string_view bytes);

}  // namespace catalog
