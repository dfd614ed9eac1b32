/*
 * Runs one GStreamer pipeline of filesrc, decodebin3 and a caller's chain parsed from text, and
 * cuts the decoded audio to a sample range on its way into that chain. A pad probe on the chain's
 * input shares a heap Cut with the Pass: it collects tags, counts decoded frames in position,
 * retimes the kept frames from zero in passed, and records its own error under the Cut's lock. A
 * caller makes a Pass, takes children by name, calls Start, then either RunToEnd, which waits on
 * the bus for the end or an error, or Pull, which reads samples from an appsink named "out"; both
 * give up on cancel or a stall.
 */
#include "catalog/tiers/gst_pass.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <algorithm>
#include <mutex>

namespace catalog {
namespace {

struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;

// Links the first decoded pad that fits to `rest`'s input (a stream of another kind,
// such as a cover picture, does not fit).
void LinkDecodedPad(GstElement*, GstPad* pad, gpointer rest) {
  // Links only while the chain's sink is unlinked, so once a pad has been linked, later pads stay
  // unlinked.
  GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(rest), "sink");
  if (sink && !gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
  if (sink) gst_object_unref(sink);
}

// Ends the chain's stream: nothing more of the source is wanted.
void EndChain(GstPad* pad, Pass::Cut& cut) {
  // Set before the event goes so that any buffer still arriving is dropped by the probe.
  cut.ended = true;
  gst_pad_send_event(pad, gst_event_new_eos());
}

// On the chain's input: keeps the source's tags, counts the decoded sound and cuts it to
// the range, the kept part timed from the range's start.
GstPadProbeReturn OnChainInput(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  Pass::Cut& cut = *static_cast<Pass::Cut*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
      GstTagList* list = nullptr;
      gst_event_parse_tag(event, &list);
      std::lock_guard lock(cut.lock);
      // Later tags replace earlier ones; the lock is needed because Tags reads the list from the
      // caller's thread.
      if (list) gst_tag_list_insert(cut.tags.get(), list, GST_TAG_MERGE_REPLACE);
    }
    return GST_PAD_PROBE_OK;
  }
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER)) return GST_PAD_PROBE_OK;
  if (cut.ended) return GST_PAD_PROBE_DROP;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstAudioInfo audio;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // Cutting by byte offset needs a whole frame per bpf bytes, which planar layouts with several
  // channels do not give.
  const bool known = caps && gst_audio_info_from_caps(&audio, caps) && audio.bpf > 0 && audio.rate > 0 &&
                     (audio.channels == 1 || audio.layout == GST_AUDIO_LAYOUT_INTERLEAVED);
  if (caps) gst_caps_unref(caps);
  if (!known) {
    // With no range nothing is cut, so sound of an unknown layout passes untouched.
    if (!cut.range) return GST_PAD_PROBE_OK;
    {
      std::lock_guard lock(cut.lock);
      cut.error = "the decoded sound cannot be cut to the track";
    }
    EndChain(pad, cut);
    return GST_PAD_PROBE_DROP;
  }
  cut.channels = audio.channels;
  const std::uint64_t frames = gst_buffer_get_size(buffer) / static_cast<std::size_t>(audio.bpf);
  // position counts every decoded frame from the image's start, kept or not; RunToEnd watches it
  // for progress.
  const std::uint64_t first = cut.position.load();
  const std::uint64_t last = first + frames;
  cut.position = last;
  if (!cut.range) {
    cut.passed += frames;
    return GST_PAD_PROBE_OK;
  }
  const SampleRange range = *cut.range;
  if (first >= range.end) {
    EndChain(pad, cut);
    return GST_PAD_PROBE_DROP;
  }
  if (last <= range.start) return GST_PAD_PROBE_DROP;
  // For range [1000, 3000) and a buffer of 1024 frames at first 512: last is 1536, from 488, to
  // 1024, so 536 frames are kept from byte 488 * bpf.
  const std::uint64_t from = std::max(first, range.start) - first;
  const std::uint64_t to = std::min(last, range.end) - first;
  GstBuffer* kept = nullptr;
  if (from == 0 && to == frames) {
    // The whole buffer is kept, so it is only made writable to be retimed in place.
    kept = gst_buffer_make_writable(buffer);  // takes the probe's buffer
  } else {
    kept = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, from * static_cast<std::size_t>(audio.bpf),
                                  (to - from) * static_cast<std::size_t>(audio.bpf));
    // The probe's buffer is released because the copy replaces it as the probe's data.
    gst_buffer_unref(buffer);
  }
  const std::uint64_t done = cut.passed.load();
  const auto at = [&audio](std::uint64_t sample) {
    return gst_util_uint64_scale_int(sample, GST_SECOND, audio.rate);
  };
  // Times come from the frames already passed, so the kept sound starts at zero; at 44100 Hz, 536
  // passed frames give a PTS of 536 * GST_SECOND / 44100.
  GST_BUFFER_PTS(kept) = at(done);
  GST_BUFFER_DTS(kept) = GST_CLOCK_TIME_NONE;
  // The duration is the difference of two scaled times so that rounding does not build up from
  // buffer to buffer.
  GST_BUFFER_DURATION(kept) = at(done + (to - from)) - at(done);
  GST_BUFFER_OFFSET(kept) = done;
  GST_BUFFER_OFFSET_END(kept) = done + (to - from);
  // Only the first kept buffer is marked discontinuous; the flag the source set is cleared on the
  // others.
  if (done == 0) {
    GST_BUFFER_FLAG_SET(kept, GST_BUFFER_FLAG_DISCONT);
  } else {
    GST_BUFFER_FLAG_UNSET(kept, GST_BUFFER_FLAG_DISCONT);
  }
  cut.passed = done + (to - from);
  GST_PAD_PROBE_INFO_DATA(info) = kept;
  return GST_PAD_PROBE_OK;
}

}  // namespace

bool InitGstreamer(std::string& error) {
  static std::once_flag once;
  static bool ok = false;
  static std::string failure;
  // gst_init_check runs once per process; its result and message are kept so every later call
  // gives the same answer.
  std::call_once(once, [] {
    GError* raw = nullptr;
    ok = gst_init_check(nullptr, nullptr, &raw);
    if (!ok) failure = raw ? raw->message : "GStreamer cannot start";
    if (raw) g_error_free(raw);
  });
  error = failure;
  return ok;
}

// The elements are made and linked here rather than parsed from one text: the source must
// know its file before it is linked (decoders ask it about itself at once), and a file
// name need not be UTF-8.
Pass::Pass(const std::string& sourcePath, const std::string& description, std::optional<SampleRange> range)
    : cut_(std::make_unique<Cut>()) {
  // The Cut lives on the heap, so the pointer handed to the probe stays put for the Pass's life.
  cut_->range = range;
  cut_->tags.reset(gst_tag_list_new_empty());
  GError* error = nullptr;
  GstElement* rest = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  GstElement* source = gst_element_factory_make("filesrc", "source");
  GstElement* decoder = gst_element_factory_make("decodebin3", nullptr);
  pipeline_.reset(gst_pipeline_new(nullptr));
  // On any failure the elements, not yet in a bin, are released and the pipeline dropped, so Child
  // gives null and Start fails.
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
  // The probe goes on the chain's ghost "sink" pad, which the parse makes for its unlinked input.
  if (GstPad* input = gst_element_get_static_pad(rest, "sink")) {
    gst_pad_add_probe(
        input, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        OnChainInput, cut_.get(), nullptr);
    gst_object_unref(input);
  }
  gst_bin_add_many(GST_BIN(pipeline_.get()), source, decoder, rest, nullptr);  // the pipeline owns them
  // decodebin3 makes its pads only once it has looked at the stream, so its link to the chain
  // waits for pad-added.
  g_signal_connect(decoder, "pad-added", G_CALLBACK(LinkDecodedPad), rest);
  if (!gst_element_link(source, decoder)) {
    error_ = "the pipeline cannot be linked";
    pipeline_.reset();
  }
}

Pass::~Pass() {
  // Stopped so that its streaming threads end before the elements are released.
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

ElementPtr Pass::Child(const char* name) const {
  // gst_bin_get_by_name returns a new reference, held by ElementPtr; null when the name is absent
  // or there is no pipeline.
  return ElementPtr(pipeline_ ? gst_bin_get_by_name(GST_BIN(pipeline_.get()), name) : nullptr);
}

bool Pass::Start() {
  if (!pipeline_) return false;
  bus_.reset(gst_element_get_bus(pipeline_.get()));
  // Null when the chain has no element named "out"; Pull then fails at once.
  out_ = Child("out");
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // A failed state change may have posted an error on the bus; its message is preferred.
    TakeError();
    if (error_.empty()) error_ = "the pipeline cannot start";
    return false;
  }
  return true;
}

SamplePtr Pass::Pull(const std::atomic<bool>& cancel, std::chrono::milliseconds stallLimit) {
  // Never reset, so each call waits at most stallLimit for its one sample.
  auto lastProgress = std::chrono::steady_clock::now();
  if (!out_) {
    error_ = "the pipeline has no output";
    return nullptr;
  }
  for (;;) {
    if (cancel.load()) {
      error_ = "cancelled";
      return nullptr;
    }
    if (TakeError()) return nullptr;
    SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(out_.get()), 100 * GST_MSECOND));
    if (sample) return sample;
    if (gst_app_sink_is_eos(GST_APP_SINK(out_.get()))) {
      // At the end of the stream the result is null, with error_ set when the probe recorded a cut
      // error.
      TakeCutError();
      return nullptr;
    }
    if (std::chrono::steady_clock::now() - lastProgress > stallLimit) {
      error_ = "the encoding stalled";
      return nullptr;
    }
  }
}

bool Pass::RunToEnd(const std::atomic<bool>& cancel, std::chrono::milliseconds stallLimit) {
  if (!bus_) return false;
  auto lastProgress = std::chrono::steady_clock::now();
  std::uint64_t decoded = cut_->position.load();
  for (;;) {
    if (cancel.load()) {
      error_ = "cancelled";
      return false;
    }
    MessagePtr message(gst_bus_timed_pop_filtered(
        bus_.get(), 100 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    // The end of the stream is a success only when the probe recorded no cut error.
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) return !TakeCutError();
    if (message) {
      GError* error = nullptr;
      gst_message_parse_error(message.get(), &error, nullptr);
      error_ = error ? error->message : "the making failed";
      streamError_ = error && error->domain == GST_STREAM_ERROR;
      if (error) g_error_free(error);
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Progress means frames decoded at the chain's input; the stall limit runs from the last time
    // that count moved.
    if (const std::uint64_t position = cut_->position.load(); position != decoded) {
      decoded = position;
      lastProgress = now;
    } else if (now - lastProgress > stallLimit) {
      error_ = "the making stalled";
      return false;
    }
  }
}

TagListPtr Pass::Tags() const {
  std::lock_guard lock(cut_->lock);
  // The copy is made under the lock and belongs to the caller.
  return TagListPtr(gst_tag_list_copy(cut_->tags.get()));
}

bool Pass::TakeError() {
  while (GstMessage* raw = gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR)) {
    MessagePtr message(raw);
    GError* error = nullptr;
    gst_message_parse_error(raw, &error, nullptr);
    error_ = error ? error->message : "the encoding failed";
    // streamError_ marks errors of GStreamer's stream domain, which CutFlac reports as an
    // undecodable source.
    streamError_ = error && error->domain == GST_STREAM_ERROR;
    if (error) g_error_free(error);
    // Only the first queued error is taken.
    return true;
  }
  return false;
}

bool Pass::TakeCutError() {
  std::lock_guard lock(cut_->lock);
  if (cut_->error.empty()) return false;
  error_ = cut_->error;
  return true;
}

}  // namespace catalog
