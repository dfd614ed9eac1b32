/*
 * Turns picture bytes into a bounded JPEG through libvips in checked steps. PictureMimeType sniffs
 * the leading bytes, and a header-only load bounds the pixel count before any decoding.
 * vips_thumbnail_buffer then decodes with shrink-on-load, any alpha channel is flattened, and
 * jpegsave encodes at quality 85 with metadata stripped. StartVips initialises libvips once for
 * the process, and Fail clears libvips' error buffer on every refusal.
 */
#include "catalog/art/picture_scaler.h"

#include <vips/vips.h>

#include <memory>
#include <mutex>

#include "catalog/scan/picture_reader.h"

namespace catalog {
namespace {

// call_once runs the init once even when several threads make their first call together. A failed
// init is remembered, so every later call refuses as well.
bool StartVips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = vips_init("vorel-catalog") == 0;
    if (started) vips_cache_set_max(0);  // each picture is scaled once, then cached on disk
  });
  return started;
}

// Image owns a VipsImage and drops its reference when reset or destroyed.
struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

ScaledPicture Fail(ScaleError error, std::string detail) {
  ScaledPicture result;
  result.error = error;
  result.detail = std::move(detail);
  vips_error_clear();
  return result;
}

}  // namespace

std::string_view PictureMimeType(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("GIF8")) return "image/gif";
  // A WebP needs at least 12 bytes, because its "WEBP" tag sits at offsets 8 to 11 after "RIFF".
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return {};
}

ScaledPicture ScalePicture(std::string_view bytes, int size) {
  if (size < 1 || size > kMaxScaledSize) return Fail(ScaleError::kBadSize, "size out of range");
  if (bytes.size() > kMaxPictureBytes) return Fail(ScaleError::kTooLarge, "picture too large");
  if (PictureMimeType(bytes).empty()) return Fail(ScaleError::kInvalid, "not a picture");
  if (!StartVips()) return Fail(ScaleError::kInvalid, "libvips cannot start");
  // The header alone first: its size decides before any pixel is decoded.
  Image header(
      vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!header) return Fail(ScaleError::kInvalid, "unreadable picture");
  // The product is computed in 64 bits so that a claimed 65536×65536 header cannot overflow before
  // it is compared with kMaxPicturePixels.
  const std::uint64_t pixels = static_cast<std::uint64_t>(vips_image_get_width(header.get())) *
                               static_cast<std::uint64_t>(vips_image_get_height(header.get()));
  if (pixels == 0) return Fail(ScaleError::kInvalid, "empty picture");
  if (pixels > kMaxPicturePixels) return Fail(ScaleError::kTooLarge, "picture has too many pixels");
  // The header image is released before the real decode starts.
  header.reset();

  VipsImage* raw = nullptr;
  // Passing the same number as width and height bounds the longer side. VIPS_SIZE_DOWN never
  // enlarges the picture, and VIPS_FAIL_ON_ERROR turns damaged data into a failure. The const_cast
  // is there only because the API takes a non-const pointer.
  if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &raw, size, "height", size, "size",
                            VIPS_SIZE_DOWN, "fail_on", VIPS_FAIL_ON_ERROR, nullptr) != 0) {
    return Fail(ScaleError::kInvalid, "damaged picture");
  }
  Image scaled(raw);
  // JPEG cannot hold an alpha channel, so a picture with one is flattened onto a background first.
  if (vips_image_hasalpha(scaled.get())) {
    VipsImage* flat = nullptr;
    if (vips_flatten(scaled.get(), &flat, nullptr) != 0) return Fail(ScaleError::kInvalid, "damaged picture");
    scaled.reset(flat);
  }
  void* out = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(scaled.get(), &out, &length, "Q", 85, "strip", TRUE, nullptr) != 0) {
    return Fail(ScaleError::kInvalid, "damaged picture");
  }
  // The encoded buffer is copied into result.jpeg and freed with g_free when the function returns.
  const std::unique_ptr<void, GFree> owned(out);
  ScaledPicture result;
  result.jpeg.assign(static_cast<const char*>(out), length);
  result.width = vips_image_get_width(scaled.get());
  result.height = vips_image_get_height(scaled.get());
  return result;
}

}  // namespace catalog
