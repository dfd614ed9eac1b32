#include "catalog/scan/tag_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <system_error>
#include <vector>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/error_text.h"
#include "catalog/scan/fd_stream.h"
#include "catalog/scan/name_fallback.h"
#include "catalog/scan/tag_fields.h"
#include "catalog/scan/taglib_setup.h"
#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

constexpr auto kReadStyle = TagLib::AudioProperties::Fast;

// What one parse of a file gave, before names from its path fill the gaps.
struct Parsed {
  bool parsed = false;  // TagLib recognised the container
  AudioFormat format = AudioFormat::kMp3;
  bool lossless = false;
  int durationMs = 0;
  int bitrateKbps = 0;
  int sampleRate = 0;
  std::uint64_t sampleFrames = 0;
  bool picture = false;         // a picture outside the tags (FLAC's picture blocks)
  std::vector<TagFields> tags;  // the file's tags, the one read first first
};

void TakeProperties(const TagLib::AudioProperties* properties, Parsed& parsed) {
  if (!properties) return;
  parsed.durationMs = properties->lengthInMilliseconds();
  parsed.bitrateKbps = properties->bitrate();
  parsed.sampleRate = properties->sampleRate();
}

void ParseMp3(TagLib::IOStream& stream, Parsed& parsed) {
  TagLib::MPEG::File file(&stream, const_cast<TagLib::ID3v2::FrameFactory*>(NameFrameFactory()), true,
                          kReadStyle);
  if (!file.isValid()) return;
  parsed.parsed = true;
  TakeProperties(file.audioProperties(), parsed);
  if (file.hasID3v2Tag()) parsed.tags.push_back(FieldsFromId3v2(*file.ID3v2Tag()));
  if (file.hasAPETag()) parsed.tags.push_back(FieldsFromUnicodeTag(*file.APETag()));
  if (file.hasID3v1Tag()) parsed.tags.push_back(FieldsFromLegacyTag(*file.ID3v1Tag()));
}

void ParseFlac(TagLib::IOStream& stream, Parsed& parsed) {
  TagLib::FLAC::File file(&stream, const_cast<TagLib::ID3v2::FrameFactory*>(NameFrameFactory()), true,
                          kReadStyle);
  if (!file.isValid()) return;
  parsed.parsed = true;
  TakeProperties(file.audioProperties(), parsed);
  if (file.audioProperties()) parsed.sampleFrames = file.audioProperties()->sampleFrames();
  parsed.picture = !file.pictureList().isEmpty();
  if (file.hasXiphComment()) parsed.tags.push_back(FieldsFromUnicodeTag(*file.xiphComment()));
  if (file.hasID3v2Tag()) parsed.tags.push_back(FieldsFromId3v2(*file.ID3v2Tag()));
  if (file.hasID3v1Tag()) parsed.tags.push_back(FieldsFromLegacyTag(*file.ID3v1Tag()));
}

template <typename OggFile>
void ParseOgg(TagLib::IOStream& stream, Parsed& parsed) {
  OggFile file(&stream, true, kReadStyle);
  if (!file.isValid()) return;
  parsed.parsed = true;
  TakeProperties(file.audioProperties(), parsed);
  if (file.tag()) parsed.tags.push_back(FieldsFromUnicodeTag(*file.tag()));
}

void ParseMp4(TagLib::IOStream& stream, Parsed& parsed) {
  TagLib::MP4::File file(&stream, true, kReadStyle);
  if (!file.isValid()) return;
  parsed.parsed = true;
  const TagLib::MP4::Properties* properties = file.audioProperties();
  TakeProperties(properties, parsed);
  // Other codecs in an MP4 container (MP3, Opus) are lossy too and served alike.
  const bool alac = properties && properties->codec() == TagLib::MP4::Properties::ALAC;
  parsed.format = alac ? AudioFormat::kAlac : AudioFormat::kAac;
  if (file.hasMP4Tag()) parsed.tags.push_back(FieldsFromUnicodeTag(*file.tag()));
}

// WAVE format codes that keep every sample: integer PCM, float PCM, and the extensible
// form, which in practice wraps one of those.
bool IsPcm(int formatCode) { return formatCode == 1 || formatCode == 3 || formatCode == 0xFFFE; }

void ParseWav(TagLib::IOStream& stream, Parsed& parsed) {
  TagLib::RIFF::WAV::File file(&stream, true, kReadStyle);
  if (!file.isValid()) return;
  parsed.parsed = true;
  const TagLib::RIFF::WAV::Properties* properties = file.audioProperties();
  TakeProperties(properties, parsed);
  if (properties) parsed.sampleFrames = properties->sampleFrames();
  parsed.lossless = properties && IsPcm(properties->format());
  if (file.hasID3v2Tag()) parsed.tags.push_back(FieldsFromId3v2(*file.ID3v2Tag()));
  if (file.hasInfoTag()) parsed.tags.push_back(FieldsFromLegacyTag(*file.InfoTag()));
}

// AIFF-C compression types that still hold plain samples.
bool IsPlainAiffC(const TagLib::ByteVector& type) {
  for (const char* plain : {"NONE", "sowt", "twos", "raw ", "in24", "in32", "fl32", "FL32", "fl64", "FL64"}) {
    if (type == plain) return true;
  }
  return false;
}

void ParseAiff(TagLib::IOStream& stream, Parsed& parsed) {
  TagLib::RIFF::AIFF::File file(&stream, true, kReadStyle);
  if (!file.isValid()) return;
  parsed.parsed = true;
  const TagLib::RIFF::AIFF::Properties* properties = file.audioProperties();
  TakeProperties(properties, parsed);
  if (properties) parsed.sampleFrames = properties->sampleFrames();
  parsed.lossless = properties && (!properties->isAiffC() || IsPlainAiffC(properties->compressionType()));
  if (file.hasID3v2Tag()) parsed.tags.push_back(FieldsFromId3v2(*file.tag()));
}

void ParseWavPack(TagLib::IOStream& stream, Parsed& parsed) {
  TagLib::WavPack::File file(&stream, true, kReadStyle);
  if (!file.isValid()) return;
  parsed.parsed = true;
  const TagLib::WavPack::Properties* properties = file.audioProperties();
  TakeProperties(properties, parsed);
  if (properties) parsed.sampleFrames = properties->sampleFrames();
  parsed.lossless = properties && properties->isLossless();
  if (file.hasAPETag()) parsed.tags.push_back(FieldsFromUnicodeTag(*file.APETag()));
  if (file.hasID3v1Tag()) parsed.tags.push_back(FieldsFromLegacyTag(*file.ID3v1Tag()));
}

Parsed Parse(TagLib::IOStream& stream, AudioFormat format) {
  Parsed parsed;
  parsed.format = format;
  switch (format) {
    case AudioFormat::kMp3:
      ParseMp3(stream, parsed);
      break;
    case AudioFormat::kFlac:
      ParseFlac(stream, parsed);
      break;
    case AudioFormat::kVorbis:
      ParseOgg<TagLib::Ogg::Vorbis::File>(stream, parsed);
      if (!parsed.parsed) {  // ".ogg" is also used for Opus
        stream.clear();
        stream.seek(0, TagLib::IOStream::Beginning);
        parsed = Parsed{};
        parsed.format = AudioFormat::kOpus;
        ParseOgg<TagLib::Ogg::Opus::File>(stream, parsed);
      }
      break;
    case AudioFormat::kOpus:
      ParseOgg<TagLib::Ogg::Opus::File>(stream, parsed);
      break;
    case AudioFormat::kAac:
    case AudioFormat::kAlac:
      ParseMp4(stream, parsed);
      break;
    case AudioFormat::kWav:
      ParseWav(stream, parsed);
      break;
    case AudioFormat::kAiff:
      ParseAiff(stream, parsed);
      break;
    case AudioFormat::kWavPack:
      ParseWavPack(stream, parsed);
      break;
  }
  const bool decided =
      format == AudioFormat::kWav || format == AudioFormat::kAiff || format == AudioFormat::kWavPack;
  if (!decided) parsed.lossless = IsLosslessFormat(parsed.format);
  return parsed;
}

// The bytes at `offset` (at most `count`), read through TagLib's stream.
std::string Peek(TagLib::IOStream& stream, std::uint64_t offset, unsigned long count) {
  if (offset > static_cast<std::uint64_t>(stream.length())) return {};
  stream.seek(static_cast<long>(offset), TagLib::IOStream::Beginning);
  const TagLib::ByteVector bytes = stream.readBlock(count);
  stream.seek(0, TagLib::IOStream::Beginning);
  return std::string(bytes.data(), bytes.size());
}

// The format that the file's first bytes show (after an ID3v2 tag, which both MP3 and
// FLAC files may start with); `byName` when they show none.
AudioFormat FormatOfContent(TagLib::IOStream& stream, AudioFormat byName) {
  constexpr unsigned long kHeadBytes = 512;
  std::string head = Peek(stream, 0, kHeadBytes);
  if (const std::uint64_t tag = Id3v2TagBytes(head); tag > 0) head = Peek(stream, tag, kHeadBytes);
  // An MP3 may pad its tag before its first frame or start with a damaged one, which
  // TagLib passes over: then the name decides.
  return FormatFromHead(head).value_or(byName);
}

ReadResult Skip(SkipReason reason, std::string detail) {
  ReadResult result;
  result.skip = reason;
  result.detail = std::move(detail);
  return result;
}

ReadResult Read(TagLib::IOStream& stream, AudioFormat byName, std::string_view relativePath) {
  const AudioFormat format = FormatOfContent(stream, byName);
  Parsed parsed;
  // TagLib reports damage by leaving things out, but the standard library underneath it
  // may still throw (memory for a size that a damaged header declares): a file that
  // makes it throw is as unreadable as audio as one it rejects.
  try {
    parsed = Parse(stream, format);
  } catch (const std::exception& e) {
    return Skip(SkipReason::kNotAudio,
                std::string("not a readable ") + std::string(FormatName(format)) + " file: " + e.what());
  } catch (...) {
    return Skip(SkipReason::kNotAudio, "not a readable " + std::string(FormatName(format)) + " file");
  }
  // A container without a single audio frame (or track) that TagLib could read is not
  // audio; one whose frames are there but add up to no time has no duration.
  if (!parsed.parsed || parsed.sampleRate <= 0) {
    return Skip(SkipReason::kNotAudio, "not a readable " + std::string(FormatName(format)) + " file");
  }
  if (parsed.durationMs <= 0) return Skip(SkipReason::kNoDuration, "the audio has no duration");

  ReadResult result;
  result.sampleFrames = parsed.sampleFrames;
  Track& track = result.track;
  track.format = parsed.format;
  track.lossless = parsed.lossless;
  track.durationMs = parsed.durationMs;
  track.bitrateKbps = std::max(parsed.bitrateKbps, 0);
  track.sampleRate = parsed.sampleRate;

  MergedNames names = MergeTags(parsed.tags);
  track.artist = std::move(names.artist);
  track.title = std::move(names.title);
  track.album = std::move(names.album);
  track.trackNumber = names.trackNumber;
  track.discNumber = names.discNumber;
  track.year = names.year;
  track.genre = std::move(names.genre);
  track.compilation = names.compilation;
  track.hasPicture = names.picture || parsed.picture;
  track.lyrics = std::move(names.lyrics);
  track.albumArtist = names.albumArtist;
  if (track.artist.empty() || track.title.empty() || track.album.empty() || track.trackNumber == 0) {
    const PathNames fromPath = NamesFromPath(relativePath);
    // Without an artist tag: the artist that the file name names, else the album's artist
    // ("Various Artists" for a compilation), else the artist folder.
    if (track.artist.empty() && !fromPath.artistFromFileName) track.artist = std::move(names.albumArtist);
    if (track.artist.empty()) track.artist = CleanText(fromPath.artist);
    if (track.title.empty()) track.title = CleanText(fromPath.title);
    if (track.album.empty()) track.album = CleanText(fromPath.album);
    if (track.trackNumber == 0) track.trackNumber = fromPath.trackNumber;
  }
  if (track.title.empty()) track.title = "\xEF\xBF\xBD";  // no name anywhere: U+FFFD
  return result;
}

}  // namespace

ReadResult ReadTrackFile(const std::string& path, std::string_view relativePath) {
  const std::optional<AudioFormat> format = FormatFromFileName(relativePath.empty() ? path : relativePath);
  if (!format) return Skip(SkipReason::kNotAudio, "not an audio file name");
  // Non-blocking, so that a pipe put in the file's place cannot hold the reader up.
  vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return Skip(SkipReason::kUnreadable, "cannot open: " + ErrorText(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Skip(SkipReason::kUnreadable, "cannot read: " + ErrorText(errno));
  if (!S_ISREG(st.st_mode)) return Skip(SkipReason::kNotAudio, "not a regular file");
  if (st.st_size == 0) return Skip(SkipReason::kNotAudio, "empty file");

  PrepareTagLib();
  FdStream stream(std::move(fd), static_cast<std::uint64_t>(st.st_size), path);
  ReadResult result = Read(stream, *format, relativePath);
  if (stream.readError() != 0)
    return Skip(SkipReason::kUnreadable, "cannot read: " + ErrorText(stream.readError()));
  return result;
}

ReadResult ReadTrackBytes(std::string_view bytes, std::string_view relativePath) {
  const std::optional<AudioFormat> format = FormatFromFileName(relativePath);
  if (!format) return Skip(SkipReason::kNotAudio, "not an audio file name");
  if (bytes.empty()) return Skip(SkipReason::kNotAudio, "empty file");
  if (bytes.size() > std::numeric_limits<unsigned int>::max())
    return Skip(SkipReason::kNotAudio, "too large");
  PrepareTagLib();
  const TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  TagLib::ByteVectorStream stream(data);
  return Read(stream, *format, relativePath);
}

}  // namespace catalog
