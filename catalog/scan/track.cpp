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

constexpr std::array<FormatInfo, 7> kFormats = {{
    {AudioFormat::kMp3, "mp3", "audio/mpeg", false},
    {AudioFormat::kFlac, "flac", "audio/flac", true},
    {AudioFormat::kVorbis, "vorbis", "audio/ogg", false},
    {AudioFormat::kOpus, "opus", "audio/ogg", false},
    {AudioFormat::kAac, "aac", "audio/mp4", false},
    {AudioFormat::kAlac, "alac", "audio/mp4", true},
    {AudioFormat::kWav, "wav", "audio/wav", true},
}};

struct ExtensionInfo {
  std::string_view extension;  // lower case, without the dot
  AudioFormat format;
};

constexpr std::array<ExtensionInfo, 10> kExtensions = {{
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
}};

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

std::optional<AudioFormat> FormatFromName(std::string_view name) {
  for (const FormatInfo& info : kFormats) {
    if (info.name == name) return info.format;
  }
  return std::nullopt;
}

std::optional<AudioFormat> FormatFromFileName(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;  // no extension, or a hidden name
  const std::string_view extension = fileName.substr(dot + 1);
  for (const ExtensionInfo& info : kExtensions) {
    if (vorel::platform::EqualsIgnoringAsciiCase(extension, info.extension)) return info.format;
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
  return "unknown";
}

}  // namespace catalog
