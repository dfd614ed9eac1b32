// Fuzzes "picture bytes -> scaled JPEG": ScalePicture over libvips, with the asked size
// taken from the first two input bytes. Properties: no crash, no hang; a scaled picture
// is a JPEG no larger than asked on its longer side and never enlarged to more than
// asked, with a width and height of at least one pixel; a refusal says why; the MIME
// type of the bytes is one of the four the service names, or none.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "catalog/art/picture_scaler.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Sizes around the bounds as often as plain ones: 0, 1..4096 and a few beyond.
  const int asked = ((data[0] << 8) | data[1]) % (catalog::kMaxScaledSize + 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::string_view mime = catalog::PictureMimeType(bytes);
  FUZZ_CHECK(mime.empty() || mime == "image/jpeg" || mime == "image/png" || mime == "image/gif" ||
             mime == "image/webp");

  const catalog::ScaledPicture scaled = catalog::ScalePicture(bytes, asked);
  if (asked < 1 || asked > catalog::kMaxScaledSize) FUZZ_CHECK(scaled.error == catalog::ScaleError::kBadSize);
  if (scaled.error != catalog::ScaleError::kNone) {
    FUZZ_CHECK(!scaled.detail.empty());
    FUZZ_CHECK(scaled.jpeg.empty());
    return 0;
  }
  FUZZ_CHECK(scaled.width >= 1 && scaled.height >= 1);
  FUZZ_CHECK(std::max(scaled.width, scaled.height) <= asked);
  FUZZ_CHECK(catalog::PictureMimeType(scaled.jpeg) == "image/jpeg");
  return 0;
}
