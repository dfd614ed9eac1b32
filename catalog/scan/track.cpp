/*
 * Describes the supported audio formats through two constant tables, one per format (name, MIME
 * type, lossless flag) and one per file extension, and recognizes a format from a file's first
 * bytes. FormatName, MimeType and IsLosslessFormat share one linear search over the format table,
 * so a value outside it gets an empty name, a generic MIME type or false. FormatFromHead looks
 * only at the bytes it is given, so a caller skips the Id3v2TagBytes count before passing the
 * audio's start.
 */
#include "catalog/scan/track.h"

#include <array>
#include <cstddef>

#include "platform/base/ascii.h"

namespace catalog {
namespace {

struct FormatInfo {
  AudioFormat format;
  std::string_view name;
  std::string_view mime;
  bool lossless;
};

// Each format appears once; Vorbis and Opus share audio/ogg and AAC and ALAC share audio/mp4, so a
// MIME type does not lead back to one format.
constexpr std::array<FormatInfo, 9> kFormats = {{
    {AudioFormat::kMp3, "mp3", "audio/mpeg", false},
    {AudioFormat::kFlac, "flac", "audio/flac", true},
    {AudioFormat::kVorbis, "vorbis", "audio/ogg", false},
    {AudioFormat::kOpus, "opus", "audio/ogg", false},
    {AudioFormat::kAac, "aac", "audio/mp4", false},
    {AudioFormat::kAlac, "alac", "audio/mp4", true},
    {AudioFormat::kWav, "wav", "audio/wav", true},
    {AudioFormat::kAiff, "aiff", "audio/aiff", true},
    {AudioFormat::kWavPack, "wavpack", "audio/x-wavpack", true},
}};

struct ExtensionInfo {
  std::string_view extension;  // lower case, without the dot
  AudioFormat format;
};

// Several extensions can name one format; FormatFromFileName compares ignoring ASCII case, so
// "FLAC" and "flac" both match the flac entry.
constexpr std::array<ExtensionInfo, 14> kExtensions = {{
    {"mp3", AudioFormat::kMp3},
    {"flac", AudioFormat::kFlac},
    {"ogg", AudioFormat::kVorbis},
    {"oga", AudioFormat::kVorbis},
    {"opus", AudioFormat::kOpus},
    {"m4a", AudioFormat::kAac},
    {"mp4", AudioFormat::kAac},
    {"aac", AudioFormat::kAac},
    {"wav", AudioFormat::kWav},
    {"wave", AudioFormat::kWav},
    {"aif", AudioFormat::kAiff},
    {"aiff", AudioFormat::kAiff},
    {"aifc", AudioFormat::kAiff},
    {"wv", AudioFormat::kWavPack},
}};

// Nullptr for a value not in kFormats, such as an AudioFormat cast from 0.
const FormatInfo* Find(AudioFormat format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

}  // namespace

std::string_view FormatName(AudioFormat format) {
  const FormatInfo* info = Find(format);
  return info ? info->name : std::string_view();
}

// Exact, case-sensitive match on the table's names: "flac" gives kFlac, "FLAC" gives nothing.
std::optional<AudioFormat> FormatFromName(std::string_view name) {
  for (const FormatInfo& info : kFormats) {
    if (info.name == name) return info.format;
  }
  return std::nullopt;
}

std::optional<AudioFormat> FormatFromFileName(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  // Only the last path piece counts, so a dot in a folder name is ignored: "a.b/song" gives
  // nothing, "dir/X.Mp3" gives kMp3.
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;  // no extension, or a hidden name
  const std::string_view extension = fileName.substr(dot + 1);
  for (const ExtensionInfo& info : kExtensions) {
    if (vorel::platform::EqualsIgnoringAsciiCase(extension, info.extension)) return info.format;
  }
  return std::nullopt;
}

// The size is four synchsafe bytes of seven bits each: 00 00 02 01 gives (2 << 7) | 1 = 257, so
// 267 bytes with the 10-byte header, or 277 with a footer.
std::uint64_t Id3v2TagBytes(std::string_view head) {
  if (head.size() < 10 || !head.starts_with("ID3")) return 0;
  std::uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    const auto byte = static_cast<unsigned char>(head[i]);
    if (byte & 0x80) return 0;  // not a synchsafe size: not a tag header
    size = (size << 7) | byte;
  }
  const bool footer = (static_cast<unsigned char>(head[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

std::optional<AudioFormat> FormatFromHead(std::string_view head) {
  const auto at = [head](std::size_t offset, std::string_view magic) {
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
  };
  if (at(0, "fLaC")) return AudioFormat::kFlac;
  if (at(0, "wvpk")) return AudioFormat::kWavPack;
  if (at(0, "RIFF") && at(8, "WAVE")) return AudioFormat::kWav;
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return AudioFormat::kAiff;
  // Every MP4 is reported as kAac here; this function never returns kAlac.
  if (at(4, "ftyp")) return AudioFormat::kAac;
  if (at(0, "OggS") && head.size() > 27) {
    // The first page's segment table, then its first packet: the codec's header.
    const std::size_t packet = 27 + static_cast<unsigned char>(head[26]);
    if (at(packet, "\x01vorbis")) return AudioFormat::kVorbis;
    if (at(packet, "OpusHead")) return AudioFormat::kOpus;
    return std::nullopt;
  }
  if (head.size() >= 4) {
    // An MPEG audio frame header: sync, a layer, a bitrate and a sample rate that exist.
    const auto b1 = static_cast<unsigned char>(head[1]);
    const auto b2 = static_cast<unsigned char>(head[2]);
    if (static_cast<unsigned char>(head[0]) == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 &&
        (b1 & 0x06) != 0 && (b2 >> 4) != 0x0F && ((b2 >> 2) & 0x03) != 0x03) {
      return AudioFormat::kMp3;
    }
  }
  return std::nullopt;
}

bool IsLosslessFormat(AudioFormat format) {
  const FormatInfo* info = Find(format);
  return info && info->lossless;
}

std::string_view MimeType(AudioFormat format) {
  const FormatInfo* info = Find(format);
  return info ? info->mime : std::string_view("application/octet-stream");
}

std::string_view SkipReasonName(SkipReason reason) {
  switch (reason) {
    case SkipReason::kNone:
      return "none";
    case SkipReason::kUnreadable:
      return "unreadable";
    case SkipReason::kNotAudio:
      return "not audio";
    case SkipReason::kNoDuration:
      return "no duration";
  }
  // Reached only for a value outside the enum, for example one cast from a stored byte.
  return "unknown";
}

}  // namespace catalog
