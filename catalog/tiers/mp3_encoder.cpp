#include "catalog/tiers/mp3_encoder.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <optional>

#include "catalog/tiers/mp3_frames.h"

namespace catalog {
namespace {

struct GstUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, GstUnref>;
using BusPtr = std::unique_ptr<GstBus, GstUnref>;

struct SampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};

// The sound as both passes decode it, after the file source and decodebin3 (AIFF through
// libav's demuxer, WavPack through wavpackdec). decodebin3 rather than decodebin: with
// decodebin, the AIFF parser of gst-plugins-bad (where it is installed) may push its first
// samples in pull mode before decodebin has exposed its pad, and the pass then stops with
// "not-linked" or stalls.
constexpr const char* kDecode =
    "audioconvert ! audioresample ! "
    "audio/x-raw,format=S16LE,rate=[32000,48000],channels=[1,2] ! ";

bool InitGstreamer(std::string& error) {
  static std::once_flag once;
  static bool ok = false;
  static std::string failure;
  std::call_once(once, [] {
    GError* raw = nullptr;
    ok = gst_init_check(nullptr, nullptr, &raw);
    if (!ok) failure = raw ? raw->message : "GStreamer cannot start";
    if (raw) g_error_free(raw);
  });
  error = failure;
  return ok;
}

// One running pipeline that ends in an appsink named "out", pulled until its end: a file
// source (named "source") and decodebin3, then `description`. The elements are made and
// linked here rather than parsed from one text: the source must know its file before it is
// linked (decoders ask it about itself at once), and a file name need not be UTF-8.
class Pass {
 public:
  Pass(const std::string& sourcePath, const std::string& description) {
    GError* error = nullptr;
    GstElement* rest = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    GstElement* source = gst_element_factory_make("filesrc", "source");
    GstElement* decoder = gst_element_factory_make("decodebin3", nullptr);
    pipeline_.reset(gst_pipeline_new(nullptr));
    if (error || !rest || !source || !decoder || !pipeline_) {
      error_ = error ? error->message : "the pipeline cannot be made";
      if (error) g_error_free(error);
      for (GstElement* element : {rest, source, decoder}) {
        if (element) gst_object_unref(element);
      }
      pipeline_.reset();
      return;
    }
    g_object_set(source, "location", sourcePath.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline_.get()), source, decoder, rest, nullptr);  // the pipeline owns them
    g_signal_connect(decoder, "pad-added", G_CALLBACK(LinkDecodedPad), rest);
    if (!gst_element_link(source, decoder)) {
      error_ = "the pipeline cannot be linked";
      pipeline_.reset();
    }
  }
  ~Pass() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  const std::string& error() const { return error_; }
  // Whether error() is GStreamer's word that the stream itself cannot be decoded.
  bool streamError() const { return streamError_; }
  ElementPtr Child(const char* name) const {
    return ElementPtr(pipeline_ ? gst_bin_get_by_name(GST_BIN(pipeline_.get()), name) : nullptr);
  }

  bool Start() {
    if (!pipeline_) return false;
    bus_.reset(gst_element_get_bus(pipeline_.get()));
    out_ = Child("out");
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      TakeError();
      if (error_.empty()) error_ = "the pipeline cannot start";
      return false;
    }
    return true;
  }

  // The next sample; null at the end or on failure (error() tells which).
  std::unique_ptr<GstSample, SampleUnref> Pull(const std::atomic<bool>& cancel,
                                               std::chrono::milliseconds stallLimit) {
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
      if (cancel.load()) {
        error_ = "cancelled";
        return nullptr;
      }
      if (TakeError()) return nullptr;
      std::unique_ptr<GstSample, SampleUnref> sample(
          gst_app_sink_try_pull_sample(GST_APP_SINK(out_.get()), 100 * GST_MSECOND));
      if (sample) return sample;
      if (gst_app_sink_is_eos(GST_APP_SINK(out_.get()))) return nullptr;
      if (std::chrono::steady_clock::now() - lastProgress > stallLimit) {
        error_ = "the encoding stalled";
        return nullptr;
      }
    }
  }

 private:
  // True when the bus holds an error, whose message then is error().
  bool TakeError() {
    while (GstMessage* raw = gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR)) {
      std::unique_ptr<GstMessage, MessageUnref> message(raw);
      GError* error = nullptr;
      gst_message_parse_error(raw, &error, nullptr);
      error_ = error ? error->message : "the encoding failed";
      streamError_ = error && error->domain == GST_STREAM_ERROR;
      if (error) g_error_free(error);
      return true;
    }
    return false;
  }

  // Links the first decoded pad that fits to `rest`'s input (a stream of another kind,
  // such as a cover picture, does not fit).
  static void LinkDecodedPad(GstElement*, GstPad* pad, gpointer rest) {
    GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(rest), "sink");
    if (sink && !gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    if (sink) gst_object_unref(sink);
  }

  ElementPtr pipeline_;
  BusPtr bus_;
  ElementPtr out_;
  std::string error_;
  bool streamError_ = false;
};

struct SoundCount {
  std::uint64_t samples = 0;  // per channel
  int rate = 0;
};

// Decodes the whole source as the encoding will, counting its samples.
std::optional<SoundCount> CountSamples(const Mp3EncodeRecipe& recipe, const std::atomic<bool>& cancel,
                                       std::string& error, bool& undecodable) {
  Pass pass(recipe.sourcePath, std::string(kDecode) + "appsink name=out sync=false max-buffers=64");
  SoundCount count;
  if (!pass.Start()) {
    error = pass.error();
    undecodable = pass.streamError();
    return std::nullopt;
  }
  while (auto sample = pass.Pull(cancel, recipe.stallLimit)) {
    GstAudioInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (!buffer || !gst_audio_info_from_caps(&info, gst_sample_get_caps(sample.get())) || info.bpf <= 0)
      continue;
    count.rate = info.rate;
    count.samples += gst_buffer_get_size(buffer) / static_cast<std::size_t>(info.bpf);
  }
  if (!pass.error().empty()) {
    error = pass.error();
    undecodable = pass.streamError();
    return std::nullopt;
  }
  if (count.samples == 0) {
    error = "the source holds no sound";
    undecodable = true;
    return std::nullopt;
  }
  return count;
}

}  // namespace

Mp3EncodeResult EncodeMp3(const Mp3EncodeRecipe& recipe, const Mp3LengthSink& onLength,
                          const Mp3ByteSink& sink, const std::atomic<bool>& cancel) {
  Mp3EncodeResult result;
  if (!InitGstreamer(result.error)) return result;
  const auto count = CountSamples(recipe, cancel, result.error, result.sourceUndecodable);
  if (!count) return result;

  Pass pass(recipe.sourcePath,
            std::string(kDecode) +
                "lamemp3enc name=encoder target=bitrate cbr=true ! mpegaudioparse ! id3v2mux name=tagger ! "
                "appsink name=out sync=false max-buffers=64");
  const ElementPtr source = pass.Child("source"), encoder = pass.Child("encoder"),
                   tagger = pass.Child("tagger");
  if (!source || !encoder || !tagger) {
    result.error = pass.error().empty() ? "the encoding pipeline cannot be made" : pass.error();
    return result;
  }
  g_object_set(encoder.get(), "bitrate", recipe.bitrateKbps, nullptr);
  // Only these names go into the tag: the source's own tags (pictures included) stay out.
  GstTagSetter* setter = GST_TAG_SETTER(tagger.get());
  gst_tag_setter_set_tag_merge_mode(setter, GST_TAG_MERGE_KEEP_ALL);
  for (const auto& [tag, text] :
       {std::pair{GST_TAG_ARTIST, &recipe.artist}, std::pair{GST_TAG_TITLE, &recipe.title},
        std::pair{GST_TAG_ALBUM, &recipe.album}}) {
    if (!text->empty()) gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, tag, text->c_str(), nullptr);
  }
  if (!pass.Start()) {
    result.error = pass.error();
    return result;
  }

  const std::uint64_t audioBytes = LameCbrBytes(count->samples, count->rate, recipe.bitrateKbps);
  const std::uint64_t frames = LameCbrFrames(count->samples);
  bool announced = false;
  while (auto sample = pass.Pull(cancel, recipe.stallLimit)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
    const std::string_view bytes(reinterpret_cast<const char*>(map.data), map.size);
    bool more = true;
    if (!announced) {
      if (const auto header = ReadMp3FrameHeader(bytes)) {
        // Before the first audio frame: the Info frame, and the length of everything.
        const std::string info = MakeInfoFrame(*header, static_cast<std::uint32_t>(frames),
                                               static_cast<std::uint32_t>(audioBytes));
        result.announcedBytes = result.bytes + info.size() + audioBytes;
        if (onLength) onLength(result.announcedBytes);
        announced = true;
        result.bytes += info.size();
        more = sink(info);
      }
    }
    result.bytes += bytes.size();
    more = more && sink(bytes);
    gst_buffer_unmap(buffer, &map);
    if (!more) {
      result.error = "the reader stopped";
      return result;
    }
  }
  if (!pass.error().empty()) {
    result.error = pass.error();
    return result;
  }
  if (!announced) {
    result.error = "the encoder gave no sound";
    return result;
  }
  if (result.bytes != result.announcedBytes) {
    result.error = "the made file holds " + std::to_string(result.bytes) + " bytes, not the " +
                   std::to_string(result.announcedBytes) + " announced";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace catalog
