// What the service knows of one audio file once it has read it: its names and its sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catalog {

// The audio kinds the service reads. A file's kind comes from its first bytes (its name's
// extension only when they say nothing); ALAC and AAC share the MP4 container and are told
// apart by the codec.
enum class AudioFormat : std::uint8_t { kMp3 = 1, kFlac, kVorbis, kOpus, kAac, kAlac, kWav, kAiff, kWavPack };
inline constexpr AudioFormat kLastAudioFormat = AudioFormat::kWavPack;

// "mp3", "flac", "vorbis", "opus", "aac", "alac", "wav", "aiff", "wavpack".
std::string_view FormatName(AudioFormat format);
std::optional<AudioFormat> FormatFromName(std::string_view name);

// The format that a file of this name holds, judged by its extension (any case):
// .mp3, .flac, .ogg/.oga (Vorbis), .opus, .m4a/.mp4/.aac (AAC until read), .wav/.wave,
// .aif/.aiff/.aifc, .wv. Nothing for every other name: such files are never read.

std::optional<AudioFormat> FormatFromFileName(std::string_view fileName);

// The format that a file whose audio starts with `head` holds (after any ID3v2 tag, see
// Id3v2TagBytes): FLAC ("fLaC"), Ogg Vorbis or Opus (by the first packet), WAV (RIFF
// WAVE), AIFF (FORM AIFF/AIFC), WavPack ("wvpk"), MP4 ("ftyp"), or an MPEG audio frame
// header. Nothing when the bytes say none of these (a damaged start, an unknown kind).
std::optional<AudioFormat> FormatFromHead(std::string_view head);
// The bytes that the ID3v2 tag at the start of `head` takes (header, body and footer);
// 0 when `head` does not start with one.
std::uint64_t Id3v2TagBytes(std::string_view head);

// FLAC, WAV, ALAC, AIFF and WavPack keep every sample (but see Track::lossless).
bool IsLosslessFormat(AudioFormat format);

// The MIME type that a file of this format is served with ("audio/mpeg", "audio/flac",
// "audio/ogg", "audio/mp4", "audio/wav", "audio/aiff", "audio/x-wavpack").
std::string_view MimeType(AudioFormat format);

// Several genres of one file are kept joined by this.
inline constexpr std::string_view kGenreSeparator = "; ";
// Embedded lyrics are cut to this many bytes.
inline constexpr std::size_t kMaxLyricsBytes = 64 * 1024;

struct Track {
  std::string artist;   // UTF-8 without control characters; empty when nothing names it
  std::string title;    // UTF-8 without control characters; never empty
  std::string album;    // UTF-8 without control characters; may be empty
  int trackNumber = 0;  // 0: unknown
  int durationMs = 0;   // above 0
  int bitrateKbps = 0;  // average; 0 when unknown
  int sampleRate = 0;   // Hz; 0 when unknown
  AudioFormat format = AudioFormat::kMp3;
  bool lossless = false;  // IsLosslessFormat(format), except WAV or AIFF-C of compressed sound
                          // and lossy (hybrid) WavPack
  int discNumber = 0;     // 0: unknown
  // What the collection's albums, artists and genres are made of.
  std::string albumArtist{};  // clean text; empty when no tag names one
  int year = 0;               // 0: unknown
  std::string genre{};        // clean text; several genres joined by kGenreSeparator
  bool compilation = false;   // the tag's compilation flag (ID3v2 TCMP, COMPILATION, MP4 cpil)
  bool hasPicture = false;    // the file embeds a picture
  std::string lyrics{};       // embedded unsynced lyrics (ID3v2 USLT, LYRICS, UNSYNCEDLYRICS): UTF-8, line
                              // breaks kept, at most kMaxLyricsBytes; empty when none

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
