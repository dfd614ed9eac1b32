// Cuts a track out of a lossless image (FLAC, WAV, WavPack, AIFF) into a FLAC file of
// exactly that track: the samples [start, end) of the image, counted per channel from its
// start, with the image's channels and rate and every sample's value (in 16 bits, or 24
// when the image's decoder gives more, as WavPack's does), tagged as made_tags.h says.
//
// The FLAC is written to `outputPath` (made or emptied) through GStreamer's flacenc, whose
// header is rewritten at the end with the stream's length and checksum; its size is known
// once it is complete. Blocks until the file is made, `cancel` is set, or no sound has
// been decoded for `stallLimit`. Never throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "catalog/tiers/gst_pass.h"
#include "catalog/tiers/made_tags.h"

namespace catalog {

struct FlacCutRecipe {
  std::string imagePath;
  SampleRange range;
  MadeTagNames names;
  std::chrono::milliseconds stallLimit{30'000};
};

struct FlacCutResult {
  bool ok = false;
  std::string error;
  std::uint64_t samples = 0;  // per channel, written
  // The image was read but its sound cannot be decoded (as Mp3EncodeResult says).
  bool sourceUndecodable = false;
};

FlacCutResult CutFlac(const FlacCutRecipe& recipe, const std::string& outputPath,
                      const std::atomic<bool>& cancel);

}  // namespace catalog
