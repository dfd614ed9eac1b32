/*
 * Builds test audio files by encoding pink noise once per distinct sound into a process-wide
 * cache, copying the cached file to the requested path and writing the recipe's tags onto the copy
 * with TagLib. SoundCache holds the encodings, keyed by kind, length, bitrate, sample rate and
 * channels, so recipes that differ only in tags share one encoding. MakeAudioFile goes through
 * Cache(), copy_file and then WriteTags, which picks ID3v2 for MP3 and TagLib's generic FileRef
 * for every other kind. The remaining functions bypass the cache: MakeToneImage synthesises sine
 * tones with sox, and WriteLatin1Tag and WriteRawId3v24Tag rewrite an MP3's tags, the latter byte
 * by byte.
 */
#include "support/audio_fixture.h"

#include <stdlib.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "support/run_tool.h"

namespace vorel::test {
namespace {

// The folder of encoded sounds, made on first use and removed with the process.
class SoundCache {
 public:
  // The error_code overload keeps a failed removal during process exit from throwing out of the
  // destructor.
  ~SoundCache() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // The encoded sound for `recipe` (its tags aside); empty when encoding failed.
  std::filesystem::path Sound(const AudioRecipe& recipe) {
    // The lock is held through the whole encode, so concurrent callers run one at a time and a
    // sound is never encoded twice.
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = Key(recipe);
    if (const auto found = sounds_.find(key); found != sounds_.end()) return found->second;
    if (folder_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "vorel-sounds-XXXXXX").string();
      // mkdtemp fills in the XXXXXX of `pattern` in place; on failure folder_ stays empty, so the
      // next call tries to create the folder again.
      if (!mkdtemp(pattern.data())) return {};
      folder_ = pattern;
    }
    // Numbering by the current cache size gives each new sound a distinct name, for example
    // sound-0.mp3 and then sound-1.flac.
    const std::filesystem::path file = folder_ / ("sound-" + std::to_string(sounds_.size()) + "." +
                                                  std::string(AudioKindExtension(recipe.kind)));
    // A failed encoding is not cached, so a later call with the same recipe encodes again.
    if (!Encode(recipe, file)) return {};
    sounds_.emplace(key, file);
    return file;
  }

 private:
  // The tags are left out of the key on purpose, so that differently tagged files reuse one sound;
  // an MP3 default recipe gives "0/2.000000/128/44100/2".
  static std::string Key(const AudioRecipe& recipe) {
    return std::to_string(static_cast<int>(recipe.kind)) + "/" + std::to_string(recipe.seconds) + "/" +
           std::to_string(recipe.bitrateKbps) + "/" + std::to_string(recipe.sampleRate) + "/" +
           std::to_string(recipe.channels);
  }

  static bool Encode(const AudioRecipe& recipe, const std::filesystem::path& file) {
    // Without these checks a zero or negative length, rate or channel count would reach the
    // encoders.
    if (recipe.seconds <= 0 || recipe.sampleRate <= 0 || recipe.channels <= 0) return false;
    // The length becomes a sample count with at least one sample, for example 2.0 s at 44100 Hz
    // gives 88200 samples.
    const long samples = std::max(1L, std::lround(recipe.seconds * recipe.sampleRate));
    std::error_code error;
    if (recipe.kind == AudioKind::kAiff) {
      // The rate and channels are the (null) input's, so that the length counts its samples.
      return RunTool({"sox", "-R", "-V1", "-r", std::to_string(recipe.sampleRate), "-c",
                      std::to_string(recipe.channels), "-n", "-b", "16", file.string(), "synth",
                      std::to_string(samples) + "s", "pinknoise"}) == 0 &&
             std::filesystem::file_size(file, error) > 0 && !error;
    }
    // vorbisenc, opusenc and avenc_aac take bits per second, while lamemp3enc takes kbps directly.
    const std::string bitsPerSecond = std::to_string(recipe.bitrateKbps * 1000);
    // A single buffer of exactly `samples` samples fixes the length, and the caps filter fixes the
    // rate and channel count before conversion.
    std::vector<std::string> args = {"gst-launch-1.0",
                                     "-q",
                                     "audiotestsrc",
                                     "wave=pink-noise",
                                     "num-buffers=1",
                                     "samplesperbuffer=" + std::to_string(samples),
                                     "!",
                                     "audio/x-raw,rate=" + std::to_string(recipe.sampleRate) +
                                         ",channels=" + std::to_string(recipe.channels),
                                     "!",
                                     "audioconvert",
                                     "!"};
    std::vector<std::string> encoder;
    switch (recipe.kind) {
      case AudioKind::kMp3:
        encoder = {"lamemp3enc", "target=bitrate",
                   "cbr=true",   "bitrate=" + std::to_string(recipe.bitrateKbps),
                   "!",          "xingmux"};
        break;
      case AudioKind::kFlac:
        encoder = {"flacenc"};
        break;
      case AudioKind::kVorbis:
        encoder = {"vorbisenc", "bitrate=" + bitsPerSecond, "!", "oggmux"};
        break;
      case AudioKind::kOpus:
        // Opus is resampled to 48 kHz before opusenc, whatever rate the recipe asks for.
        encoder = {"audioresample",
                   "!",
                   "audio/x-raw,rate=48000",
                   "!",
                   "opusenc",
                   "bitrate=" + bitsPerSecond,
                   "bitrate-type=cbr",
                   "!",
                   "oggmux"};
        break;
      case AudioKind::kAac:
        encoder = {"avenc_aac", "bitrate=" + bitsPerSecond, "!", "mp4mux"};
        break;
      case AudioKind::kAlac:
        encoder = {"avenc_alac", "!", "mp4mux"};
        break;
      case AudioKind::kWav:
        encoder = {"wavenc"};
        break;
      case AudioKind::kWavPack:
        encoder = {"wavpackenc"};
        break;
      case AudioKind::kAiff:
        // Unreachable, because AIFF returned earlier; the case only completes the switch.
        return false;  // made by sox above
    }
    args.insert(args.end(), encoder.begin(), encoder.end());
    args.insert(args.end(), {"!", "filesink", "location=" + file.string()});
    // Success needs both a zero exit status and a non-empty output file, since an empty file would
    // be useless to tag.
    return RunTool(args) == 0 && std::filesystem::file_size(file, error) > 0 && !error;
  }

  // mutex_ guards both folder_ and sounds_.
  std::mutex mutex_;
  std::filesystem::path folder_;
  std::map<std::string, std::filesystem::path> sounds_;
};

// The function-local static is built on first use and destroyed at process exit, which removes the
// cache folder.
SoundCache& Cache() {
  static SoundCache cache;
  return cache;
}

// Test strings are taken as UTF-8, and Latin1 below maps each byte to one character so the bytes
// survive unchanged.
TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

TagLib::String Latin1(const std::string& bytes) { return TagLib::String(bytes, TagLib::String::Latin1); }

void Apply(const AudioTags& tags, TagLib::Tag& tag) {
  if (tags.artist) tag.setArtist(Utf8(*tags.artist));
  if (tags.title) tag.setTitle(Utf8(*tags.title));
  if (tags.album) tag.setAlbum(Utf8(*tags.album));
  // Zero and negative track numbers leave the track field untouched.
  if (tags.track > 0) tag.setTrack(static_cast<unsigned int>(tags.track));
}

// The disc number, through the property interface of the tag or file `holder`.
template <typename Holder>
void ApplyDisc(const AudioTags& tags, Holder& holder) {
  if (tags.disc <= 0) return;
  // The whole map is read, one key is replaced and the map is written back, so the other fields
  // keep their values.
  TagLib::PropertyMap properties = holder.properties();
  properties.replace("DISCNUMBER", TagLib::StringList(TagLib::String::number(tags.disc)));
  holder.setProperties(properties);
}

// The album artist goes through the property interface, which maps it to each kind's own
// field (TPE2, ALBUMARTIST, aART).
template <typename Tagged>
void ApplyAlbumArtist(const AudioRecipe& recipe, Tagged& tagged) {
  if (!recipe.albumArtist) return;
  TagLib::PropertyMap properties = tagged.properties();
  properties.replace("ALBUMARTIST", TagLib::StringList(Utf8(*recipe.albumArtist)));
  tagged.setProperties(properties);
}

// Year, genres, compilation flag and lyrics through the property interface.
template <typename Tagged>
void ApplyExtras(const AudioRecipe& recipe, Tagged& tagged) {
  // The map is written back once, even when no extra is set, in which case it goes back unchanged.
  TagLib::PropertyMap properties = tagged.properties();
  if (recipe.year > 0) properties.replace("DATE", TagLib::StringList(TagLib::String::number(recipe.year)));
  if (!recipe.genres.empty()) {
    TagLib::StringList genres;
    for (const std::string& genre : recipe.genres) genres.append(Utf8(genre));
    properties.replace("GENRE", genres);
  }
  if (recipe.compilation) properties.replace("COMPILATION", TagLib::StringList("1"));
  if (recipe.lyrics) properties.replace("LYRICS", TagLib::StringList(Utf8(*recipe.lyrics)));
  tagged.setProperties(properties);
}

// A picture alone counts as a tag, so a recipe with only a cover still goes through TagLib.
bool HasTags(const AudioRecipe& recipe) {
  const AudioTags& tags = recipe.tags;
  return tags.artist || tags.title || tags.album || tags.track > 0 || tags.disc > 0 || recipe.albumArtist ||
         recipe.year > 0 || !recipe.genres.empty() || recipe.compilation || recipe.lyrics ||
         !recipe.picture.empty();
}

bool WriteTags(const std::filesystem::path& file, const AudioRecipe& recipe) {
  // With nothing to write, the copy keeps the encoder's output exactly as it was, with no tag
  // added.
  if (!HasTags(recipe)) return true;
  if (recipe.kind == AudioKind::kMp3) {
    TagLib::MPEG::File mp3(file.c_str());
    if (!mp3.isValid()) return false;
    // ID3v2Tag(true) creates the tag when the file has none, and the later calls without the flag
    // get that same tag.
    Apply(recipe.tags, *mp3.ID3v2Tag(true));
    ApplyDisc(recipe.tags, *mp3.ID3v2Tag());
    ApplyAlbumArtist(recipe, *mp3.ID3v2Tag());
    ApplyExtras(recipe, *mp3.ID3v2Tag());
    if (!recipe.picture.empty()) {
      auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
      frame->setMimeType(recipe.pictureMime);
      frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
      frame->setPicture(
          TagLib::ByteVector(recipe.picture.data(), static_cast<unsigned int>(recipe.picture.size())));
      mp3.ID3v2Tag()->addFrame(frame.release());  // the tag owns its frames
    }
    // The file is saved with ID3v2.4 only, and StripOthers removes any ID3v1 or APE tag the
    // encoder left.
    return mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                    TagLib::File::DoNotDuplicate);
  }
  // Audio properties are not read (false), since only tags are written here.
  TagLib::FileRef ref(file.c_str(), false);
  if (ref.isNull() || !ref.tag()) return false;
  Apply(recipe.tags, *ref.tag());
  // These go through the file rather than ref.tag(), so each kind's own property map is used.
  ApplyDisc(recipe.tags, *ref.file());
  ApplyAlbumArtist(recipe, *ref.file());
  ApplyExtras(recipe, *ref.file());
  if (!recipe.picture.empty()) {
    auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file());
    // Returning before save leaves a non-FLAC copy untagged and reports failure.
    if (!flac) return false;  // pictures are written to MP3 and FLAC only
    auto picture = std::make_unique<TagLib::FLAC::Picture>();
    picture->setMimeType(recipe.pictureMime);
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setData(
        TagLib::ByteVector(recipe.picture.data(), static_cast<unsigned int>(recipe.picture.size())));
    flac->addPicture(picture.release());  // the file owns its pictures
  }
  return ref.save();
}

void SetLatin1Frame(TagLib::ID3v2::Tag& tag, const char* frameId, const std::string& bytes) {
  // Existing frames with this id are removed first, so the tag ends up with at most one; empty
  // bytes leave the frame out.
  tag.removeFrames(frameId);
  if (bytes.empty()) return;
  auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(frameId),
                                                                        TagLib::String::Latin1);
  frame->setText(Latin1(bytes));
  tag.addFrame(frame.release());  // the tag owns its frames
}

}  // namespace

std::string_view AudioKindExtension(AudioKind kind) {
  switch (kind) {
    case AudioKind::kMp3:
      return "mp3";
    case AudioKind::kFlac:
      return "flac";
    case AudioKind::kVorbis:
      return "ogg";
    case AudioKind::kOpus:
      return "opus";
    case AudioKind::kAac:
    case AudioKind::kAlac:
      return "m4a";
    case AudioKind::kWav:
      return "wav";
    case AudioKind::kAiff:
      return "aiff";
    case AudioKind::kWavPack:
      return "wv";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string MakePicture(int width, int height, std::string_view format) {
  char folder[] = "/tmp/vorel-picture-XXXXXX";
  // mkdtemp rewrites the XXXXXX in `folder`; on failure no picture is made and the result is
  // empty.
  if (!::mkdtemp(folder)) return {};
  const std::filesystem::path file = std::filesystem::path(folder) / ("picture." + std::string(format));
  // ImageMagick's convert picks the output format from the file's extension.
  const int rc = RunTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                          "gradient:red-blue", file.string()});
  std::string bytes;
  if (rc == 0) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ignored;
  // The scratch folder is removed on success and on failure alike.
  std::filesystem::remove_all(folder, ignored);
  return bytes;
}

bool MakeAudioFile(const std::filesystem::path& file, const AudioRecipe& recipe) {
  const std::filesystem::path sound = Cache().Sound(recipe);
  if (sound.empty()) return false;
  std::error_code error;
  // overwrite_existing makes the call replace any file already at `file`, and the cached sound is
  // never modified.
  std::filesystem::copy_file(sound, file, std::filesystem::copy_options::overwrite_existing, error);
  return !error && WriteTags(file, recipe);
}

bool MakeToneImage(const std::filesystem::path& file, AudioKind kind, const std::vector<long>& samples) {
  if (samples.empty()) return false;
  // sox writes FLAC, WAV and AIFF directly; WavPack is made from an intermediate WAV, and every
  // other kind is refused.
  const bool bySox = kind == AudioKind::kFlac || kind == AudioKind::kWav || kind == AudioKind::kAiff;
  if (!bySox && kind != AudioKind::kWavPack) return false;
  const std::filesystem::path made =
      bySox ? file : std::filesystem::path(file).replace_extension(".tones.wav");  // WavPack: from a WAV
  std::vector<std::string> args = {"sox", "-R", "-V1", "-r", "44100",      "-c",
                                   "2",   "-n", "-b",  "16", made.string()};
  // Tone i lasts samples[i] samples (the "s" suffix) at 440 + 220·i Hz, so the frequencies run
  // 440, 660, 880; the ":" starts the next chain, which plays after the previous one.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) args.push_back(":");
    args.insert(args.end(),
                {"synth", std::to_string(samples[i]) + "s", "sine", std::to_string(440 + 220 * i)});
  }
  std::error_code error;
  if (RunTool(args) != 0) return false;
  // For these kinds `made` is `file` itself.
  if (bySox) return std::filesystem::file_size(file, error) > 0 && !error;
  const bool encoded =
      RunTool({"gst-launch-1.0", "-q", "filesrc", "location=" + made.string(), "!", "wavparse", "!",
               "audioconvert", "!", "wavpackenc", "!", "filesink", "location=" + file.string()}) == 0;
  // The intermediate WAV is removed whether or not the WavPack encoding succeeded.
  std::filesystem::remove(made, error);
  return encoded && std::filesystem::file_size(file, error) > 0 && !error;
}

bool WriteLatin1Tag(const std::filesystem::path& file, Latin1Tag tag, const Latin1TagBytes& bytes) {
  TagLib::MPEG::File mp3(file.c_str());
  if (!mp3.isValid()) return false;
  if (tag == Latin1Tag::kId3v1) {
    TagLib::ID3v1::Tag& id3v1 = *mp3.ID3v1Tag(true);
    id3v1.setArtist(Latin1(bytes.artist));  // ID3v1 stores its texts' bytes as they are
    id3v1.setTitle(Latin1(bytes.title));
    id3v1.setAlbum(Latin1(bytes.album));
    // StripOthers drops any ID3v2 tag, leaving the ID3v1 tag as the file's only tag.
    return mp3.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                    TagLib::File::DoNotDuplicate);
  }
  TagLib::ID3v2::Tag& id3v2 = *mp3.ID3v2Tag(true);
  SetLatin1Frame(id3v2, "TPE1", bytes.artist);
  SetLatin1Frame(id3v2, "TIT2", bytes.title);
  SetLatin1Frame(id3v2, "TALB", bytes.album);
  // Saved as ID3v2.3, and StripOthers removes the ID3v1 tag.
  return mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                  TagLib::File::DoNotDuplicate);
}

namespace {

// Stores 7 bits per byte with the high bit clear, most significant byte first; for example 300
// gives the bytes 0, 0, 2, 44.
std::string SynchsafeSize(std::size_t size) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i, size >>= 7)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(size & 0x7F);
  return bytes;
}

}  // namespace

bool WriteRawId3v24Tag(const std::filesystem::path& file, const std::vector<RawTextFrame>& frames) {
  std::string audio;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    audio.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (audio.size() >= 10 && audio.compare(0, 3, "ID3") == 0) {  // the tag there now goes
    std::size_t size = 0;
    // Reads the existing tag's synchsafe size from header bytes 6–9; the size excludes the 10-byte
    // header, hence the erase of 10 + size, capped at the file's length.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(audio[i]) & 0x7F);
    audio.erase(0, std::min(audio.size(), 10 + size));
  }
  // An ID3v1 tag is the last 128 bytes and starts with "TAG"; removing it leaves only the audio.
  if (audio.size() >= 128 && audio.compare(audio.size() - 128, 3, "TAG") == 0)
    audio.resize(audio.size() - 128);
  std::string body;
  for (const RawTextFrame& frame : frames) {
    const std::string field = std::string(1, frame.encoding) + frame.bytes;
    // Each frame is a 4-byte id, a synchsafe size covering the encoding byte plus the text, then
    // two zero flag bytes and the field itself.
    body += frame.id.substr(0, 4) + SynchsafeSize(field.size()) + std::string(2, '\0') + field;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The header consists of "ID3", version 4, revision 0, zero flags and the synchsafe body size,
  // followed by the frames and then the audio with both old tags removed.
  out << "ID3" << '\x04' << '\0' << '\0' << SynchsafeSize(body.size()) << body << audio;
  return static_cast<bool>(out);
}

}  // namespace vorel::test
