// Fuzzes "file bytes -> song record": ReadTrackBytes over TagLib for every format the
// service reads. The first input byte picks the file name (and so the format), the rest
// are the file's bytes. Properties: no crash, no hang; a file read as a song has a
// non-empty title, every name valid UTF-8 without control characters and at most 1024
// bytes, a duration, and a format the service knows; a skipped file from memory is never
// "unreadable" and always says why.
#include <array>
#include <cstdint>
#include <string_view>

#include "catalog/scan/tag_reader.h"
#include "catalog/scan/track.h"
#include "catalog/text/utf8.h"
#include "fuzz_support.h"

namespace {

constexpr std::array<std::string_view, 10> kNames = {
    "Artist/Album/01 Song.mp3", "Artist - Song.flac", "song.ogg", "song.opus", "Album/song.m4a",
    "song.wav",                 "song.mp4",           "song.oga", "song.aiff", "song.wv",
};

void CheckName(const std::string& name) {
  FUZZ_CHECK(name.size() <= 1024);
  FUZZ_CHECK(catalog::IsValidUtf8(name));
  FUZZ_CHECK(catalog::WithoutControlCharacters(name) == name);
}

// The bytes decide the format, whatever the name says; it is one the service knows.
bool FormatKnown(catalog::AudioFormat format) {
  return format >= catalog::AudioFormat::kMp3 && format <= catalog::kLastAudioFormat &&
         !catalog::FormatName(format).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % kNames.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const catalog::ReadResult result = catalog::ReadTrackBytes(bytes, name);
  if (result.skip != catalog::SkipReason::kNone) {
    FUZZ_CHECK(result.skip != catalog::SkipReason::kUnreadable);
    FUZZ_CHECK(!result.detail.empty());
    return 0;
  }
  const catalog::Track& track = result.track;
  FUZZ_CHECK(!track.title.empty());
  CheckName(track.title);
  CheckName(track.artist);
  CheckName(track.album);
  FUZZ_CHECK(track.durationMs > 0);
  FUZZ_CHECK(track.sampleRate > 0);
  FUZZ_CHECK(track.bitrateKbps >= 0);
  FUZZ_CHECK(track.trackNumber >= 0);
  FUZZ_CHECK(FormatKnown(track.format));
  return 0;
}
