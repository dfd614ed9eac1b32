#include "catalog/tiers/mp3_encoder.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <memory>
#include <optional>

#include "catalog/tiers/gst_pass.h"
#include "catalog/tiers/made_tags.h"
#include "catalog/tiers/mp3_frames.h"

namespace catalog {
namespace {

// The sound as both passes decode it, after the file source and decodebin3 (AIFF through
// libav's demuxer, WavPack through wavpackdec). decodebin3 rather than decodebin: with
// decodebin, the AIFF parser of gst-plugins-bad (where it is installed) may push its first
// samples in pull mode before decodebin has exposed its pad, and the pass then stops with
// "not-linked" or stalls. The channels are said outright: left to choose between one and
// two, audioconvert mixes a source of more channels down to mono. Counting needs none.
std::string Decode(int sourceChannels) {
  const std::string channels = sourceChannels <= 0 ? "[1,2]" : sourceChannels == 1 ? "1" : "2";
  return "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=[32000,48000],channels=" + channels +
         " ! ";
}

struct SoundCount {
  std::uint64_t samples = 0;  // per channel
  int rate = 0;
  int sourceChannels = 0;
  TagListPtr tags;  // the source's
};

// Decodes the whole source as the encoding will, counting its samples.
std::optional<SoundCount> CountSamples(const Mp3EncodeRecipe& recipe, const std::atomic<bool>& cancel,
                                       std::string& error, bool& undecodable) {
  Pass pass(recipe.sourcePath, Decode(0) + "appsink name=out sync=false max-buffers=64", recipe.range);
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
  count.tags = pass.Tags();
  count.sourceChannels = pass.sourceChannels();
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
            Decode(count->sourceChannels) +
                "lamemp3enc name=encoder target=bitrate cbr=true ! mpegaudioparse ! id3v2mux name=tagger ! "
                "appsink name=out sync=false max-buffers=64",
            recipe.range);
  const ElementPtr source = pass.Child("source"), encoder = pass.Child("encoder"),
                   tagger = pass.Child("tagger");
  if (!source || !encoder || !tagger) {
    result.error = pass.error().empty() ? "the encoding pipeline cannot be made" : pass.error();
    return result;
  }
  g_object_set(encoder.get(), "bitrate", recipe.bitrateKbps, nullptr);
  // The tag is written from what is chosen here, never from the stream's own tags.
  GstTagSetter* setter = GST_TAG_SETTER(tagger.get());
  gst_tag_setter_set_tag_merge_mode(setter, GST_TAG_MERGE_KEEP_ALL);
  const TagListPtr tags = MadeTags(recipe.names, *count->tags);
  gst_tag_setter_merge_tags(setter, tags.get(), GST_TAG_MERGE_REPLACE);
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
