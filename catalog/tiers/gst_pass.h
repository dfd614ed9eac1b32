// One decoding pass over an audio file with GStreamer: a file source and decodebin3,
// then a described chain (which ends in an appsink named "out", or in a sink of its own
// such as a filesink), run until its end.
//
// A pass may be limited to a range of the source's samples (a track of a cue sheet's
// image): the decoded sound is cut to exactly [start, end) before the chain, counted in
// samples per channel from the start of the source, and the pass ends once the range is
// through. The tags of the source met on the way are kept for the caller.
//
// Never throws; errors are texts (GStreamer's message, or why it stopped).
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace catalog {

// Samples (per channel) [start, end) of a source.
struct SampleRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  bool operator==(const SampleRange&) const = default;
};

// Starts GStreamer once per process; false (with `error`) when it cannot.
bool InitGstreamer(std::string& error);

struct GstUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, GstUnref>;
using BusPtr = std::unique_ptr<GstBus, GstUnref>;
struct SampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
struct TagListUnref {
  void operator()(GstTagList* tags) const { gst_tag_list_unref(tags); }
};
using TagListPtr = std::unique_ptr<GstTagList, TagListUnref>;

class Pass {
 public:
  Pass(const std::string& sourcePath, const std::string& description,
       std::optional<SampleRange> range = std::nullopt);
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  const std::string& error() const { return error_; }
  // Whether error() is GStreamer's word that the stream itself cannot be decoded.
  bool streamError() const { return streamError_; }
  ElementPtr Child(const char* name) const;

  bool Start();

  // The next sample of the appsink "out"; null at the end or on failure (error() tells
  // which).
  SamplePtr Pull(const std::atomic<bool>& cancel, std::chrono::milliseconds stallLimit);

  // For a chain that ends in a sink of its own: waits for the end of the stream. False on
  // failure, cancel, or when no sound has passed for `stallLimit` (error() tells which).
  bool RunToEnd(const std::atomic<bool>& cancel, std::chrono::milliseconds stallLimit);

  // The source's tags met so far (never null).
  TagListPtr Tags() const;

  // Samples per channel that have reached the chain (after the range's cut).
  std::uint64_t samplesPassed() const { return cut_->passed.load(); }
  // The channels of the decoded source; 0 until its sound has come.
  int sourceChannels() const { return cut_->channels.load(); }

  // The cut and the tags, kept by the streaming thread's probe.
  struct Cut {
    std::optional<SampleRange> range;
    std::atomic<std::uint64_t> position{0};  // samples of the source decoded so far
    std::atomic<std::uint64_t> passed{0};    // of those, samples given to the chain
    std::atomic<int> channels{0};            // of the decoded sound
    bool ended = false;                      // the range is through: the chain has been told so
    std::mutex lock;                         // guards what follows
    std::string error;                       // sound the probe cannot cut
    TagListPtr tags;
  };

 private:
  bool TakeError();
  // The probe's error, if any, made the pass's.
  bool TakeCutError();

  // Declared first, so that it outlives the pipeline whose probe uses it.
  std::unique_ptr<Cut> cut_;
  ElementPtr pipeline_;
  BusPtr bus_;
  ElementPtr out_;
  std::string error_;
  bool streamError_ = false;
};

}  // namespace catalog
