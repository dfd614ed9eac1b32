// Reads the front picture that an audio file embeds, when asked (the scan only notes that
// one is there): ID3v2 APIC (the front cover, else the first picture), FLAC picture
// blocks, Xiph METADATA_BLOCK_PICTURE, MP4 "covr". Opens the file once, read only and
// without blocking (regular files only); never throws; pictures larger than
// kMaxPictureBytes are refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace catalog {

inline constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;

struct EmbeddedPicture {
  std::string bytes;
  std::string mimeType;  // as the tag says; may be empty
};

// Nothing when the file cannot be read, embeds no picture or only one too large.
std::optional<EmbeddedPicture> ReadFrontPicture(const std::string& path);

}  // namespace catalog
