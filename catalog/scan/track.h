// What the service knows of one audio file once it has read it: its names and its sound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catalog {

// The audio kinds the service reads. The container comes from the file name's
// extension; ALAC and AAC share theirs (.m4a, .mp4) and are told apart by the codec.
enum class AudioFormat : std::uint8_t { kMp3 = 1, kFlac, kVorbis, kOpus, kAac, kAlac, kWav };

// "mp3", "flac", "vorbis", "opus", "aac", "alac", "wav".
std::string_view FormatName(AudioFormat format);
std::optional<AudioFormat> FormatFromName(std::string_view name);

// The format that a file of this name holds, judged by its extension (any case):
// .mp3, .flac, .ogg/.oga (Vorbis), .opus, .m4a/.mp4/.aac (AAC until read), .wav/.wave.
// Nothing for every other name.
std::optional<AudioFormat> FormatFromFileName(std::string_view fileName);

// FLAC, WAV and ALAC keep every sample.
bool IsLosslessFormat(AudioFormat format);

// The MIME type that a file of this format is served with ("audio/mpeg", "audio/flac",
// "audio/ogg", "audio/mp4", "audio/wav").
std::string_view MimeType(AudioFormat format);

struct Track {
  std::string artist;   // UTF-8 without control characters; empty when nothing names it
  std::string title;    // UTF-8 without control characters; never empty
  std::string album;    // UTF-8 without control characters; may be empty
  int trackNumber = 0;  // 0: unknown
  int durationMs = 0;   // above 0
  int bitrateKbps = 0;  // average; 0 when unknown
  int sampleRate = 0;   // Hz; 0 when unknown
  AudioFormat format = AudioFormat::kMp3;
  bool lossless = false;  // IsLosslessFormat(format), except a WAV file of compressed sound
  int discNumber = 0;     // 0: unknown

  bool operator==(const Track&) const = default;
};

// Why a file is not in the collection.
enum class SkipReason : std::uint8_t {
  kNone = 0,
  kUnreadable,  // cannot be opened or read (rights, I/O error, vanished)
  kNotAudio,    // another kind of file, or audio that cannot be parsed
  kNoDuration,  // audio whose length is zero or unknown
};

std::string_view SkipReasonName(SkipReason reason);  // "unreadable", "not audio", "no duration"

}  // namespace catalog
