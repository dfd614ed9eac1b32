// Makes an MP3 tier from an audio file (or a range of its samples: a track of a cue
// sheet's image) with GStreamer: decode, cut, convert (any number of channels to stereo,
// mono staying mono), resample (to 32, 44.1 or 48 kHz), encode with LAME at a constant
// bitrate, and tag with an ID3v2 tag as made_tags.h says.
//
// The length of the result is known before its first audio byte: a first pass decodes
// the source to count its samples, from which LAME's output follows exactly
// (mp3_frames.h). The bytes then come out in order as they are made: the tag, an Info
// frame that gives players the stream's length, and the audio frames; `onLength` hears
// the total before the Info frame goes out.
//
// Blocks until the file is made, the sink refuses more, `cancel` is set, or no byte has
// come for `stallLimit`. Never throws. GStreamer is initialised on first use.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/tiers/gst_pass.h"
#include "catalog/tiers/made_tags.h"

namespace catalog {

struct Mp3EncodeRecipe {
  std::string sourcePath;
  int bitrateKbps = 128;             // a constant bitrate LAME accepts (128, 320...)
  std::optional<SampleRange> range;  // the samples to make it of; none: the whole source
  MadeTagNames names;
  std::chrono::milliseconds stallLimit{30'000};
};

// Takes the next bytes; false to stop the encoding.
using Mp3ByteSink = std::function<bool(std::string_view bytes)>;
// Hears the length of the whole result.
using Mp3LengthSink = std::function<void(std::uint64_t bytes)>;

struct Mp3EncodeResult {
  bool ok = false;
  std::string error;                 // GStreamer's message, or why it stopped
  std::uint64_t bytes = 0;           // everything given to the sink
  std::uint64_t announcedBytes = 0;  // what `onLength` was told
  // The source was read but its sound cannot be decoded (a stream GStreamer cannot
  // decode, or no sound at all), as opposed to a passing failure (cannot open or read
  // it, a stall, a cancel, a sink that refused).
  bool sourceUndecodable = false;
};

Mp3EncodeResult EncodeMp3(const Mp3EncodeRecipe& recipe, const Mp3LengthSink& onLength,
                          const Mp3ByteSink& sink, const std::atomic<bool>& cancel);

}  // namespace catalog
