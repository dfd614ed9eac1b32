// Real audio files for tests and benchmarks: sound encoded by GStreamer's encoders
// (gst-launch-1.0: lamemp3enc, flacenc, vorbisenc, opusenc, avenc_aac, avenc_alac,
// wavenc, wavpackenc) and sox (AIFF), tags written by TagLib.
//
// Each distinct sound (kind, length, bitrate, sample rate, channels) is encoded once per
// process into a private cache folder (removed when the process ends); every file asked
// for is a copy of it with its own tags, so making many files costs little more than
// copying them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::test {

enum class AudioKind { kMp3, kFlac, kVorbis, kOpus, kAac, kAlac, kWav, kAiff, kWavPack };

// The usual extension of a kind, without the dot: "mp3", "flac", "ogg", "opus", "m4a"
// (AAC and ALAC), "wav", "aiff", "wv".
std::string_view AudioKindExtension(AudioKind kind);

struct AudioTags {
  std::optional<std::string> artist;  // UTF-8; unset: the tag has no such field
  std::optional<std::string> title;
  std::optional<std::string> album;
  int track = 0;  // 0: not written
  int disc = 0;   // 0: not written (ID3v2 TPOS, Xiph DISCNUMBER, MP4 disk)
};

struct AudioRecipe {
  AudioKind kind = AudioKind::kMp3;
  double seconds = 2.0;    // above 0
  int bitrateKbps = 128;   // lossy kinds: MP3 constant bitrate, Opus constant, others average
  int sampleRate = 44100;  // Opus is always coded at 48 kHz whatever is asked
  int channels = 2;
  AudioTags tags;                            // nothing set (and no album artist): the file has no tag at all
  std::optional<std::string> albumArtist{};  // written as ID3v2 TPE2, ALBUMARTIST, MP4 aART
  // Through each kind's property interface (ID3v2 TDRC, TCON, TCMP, USLT; Xiph DATE,
  // GENRE, COMPILATION, LYRICS; MP4 ©day, ©gen, cpil, ©lyr).
  int year = 0;                       // 0: not written
  std::vector<std::string> genres{};  // one value each
  bool compilation = false;
  std::optional<std::string> lyrics{};
  // An embedded front cover (MP3 APIC, FLAC picture block) of these bytes and type.
  std::string picture{};
  std::string pictureMime = "image/jpeg";
};

// A picture of `width` x `height` pixels in `format` ("jpg" or "png"), made by
// ImageMagick; empty when it failed.
std::string MakePicture(int width, int height, std::string_view format);

// Makes `file` (replacing it) holding pink noise of the recipe's kind and length, tagged
// as the recipe says: MP3 with an ID3v2.4 tag (texts that Latin-1 can hold are stored as
// Latin-1, as TagLib does), FLAC, Vorbis and Opus with a Xiph comment, AAC and ALAC with
// MP4 items, WAV with an ID3v2 chunk and a RIFF INFO list, AIFF with an ID3v2 chunk,
// WavPack with an APE tag. False when an encoder or
// TagLib failed (the test should fail then; the encoder's message is on stderr).
bool MakeAudioFile(const std::filesystem::path& file, const AudioRecipe& recipe);

// Makes `file` (replacing it): a one-file album image of `kind` (FLAC, WAV, WavPack or
// AIFF), 44.1 kHz 16-bit stereo, untagged, holding one sine tone after another, the i-th
// `samples[i]` samples long (440 Hz, then 660, 880...). False when a tool failed.
bool MakeToneImage(const std::filesystem::path& file, AudioKind kind, const std::vector<long>& samples);

// Text stored as bytes in a tag that declares Latin-1, whatever the bytes really are
// (for example GBK, as old Chinese taggers wrote).
struct Latin1TagBytes {
  std::string artist;
  std::string title;
  std::string album;
};

enum class Latin1Tag {
  kId3v1,   // an ID3v1 tag (fields cut to its 30 bytes)
  kId3v23,  // an ID3v2.3 tag whose TPE1, TIT2 and TALB frames declare Latin-1
};

// Replaces the tags of the MP3 file `file` with one tag of the given kind holding
// `bytes` byte for byte. False when TagLib could not write it.
bool WriteLatin1Tag(const std::filesystem::path& file, Latin1Tag tag, const Latin1TagBytes& bytes);

// One text frame of an ID3v2.4 tag as stored: its id ("TPE1"), its encoding byte (0
// Latin-1, 1 UTF-16, 2 UTF-16BE, 3 UTF-8) and its text bytes, whatever they really are
// (several values separated by zero bytes).
struct RawTextFrame {
  std::string id;
  char encoding = 3;
  std::string bytes;
};

// Replaces the tags of the MP3 file `file` with an ID3v2.4 tag of exactly these frames,
// written byte by byte. False when the file cannot be read or written.
bool WriteRawId3v24Tag(const std::filesystem::path& file, const std::vector<RawTextFrame>& frames);

}  // namespace vorel::test
