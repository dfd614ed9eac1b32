/*
 * Finds one embedded picture in an audio file. The file is opened through a descriptor-backed
 * stream, TagLib identifies its format, and the picture store that format uses is then read. Read
 * dispatches on the concrete TagLib file type. FromId3v2 and FromPictureList prefer a front cover
 * and otherwise take the first picture, and Picture copies the bytes out under the size limit.
 * ReadFrontPicture prepares TagLib before every read and turns any std::exception into no picture.
 */
#include "catalog/scan/picture_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <exception>

#include "catalog/scan/fd_stream.h"
#include "catalog/scan/taglib_setup.h"
#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

std::optional<EmbeddedPicture> Picture(const TagLib::ByteVector& data, const TagLib::String& mime) {
  // Empty data and data above kMaxPictureBytes both give nothing; to8Bit(true) returns the MIME
  // type as UTF-8.
  if (data.isEmpty() || data.size() > kMaxPictureBytes) return std::nullopt;
  return EmbeddedPicture{std::string(data.data(), data.size()), mime.to8Bit(true)};
}

// The front cover of a list of FLAC-style pictures, else the first.
std::optional<EmbeddedPicture> FromPictureList(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  const TagLib::FLAC::Picture* chosen = nullptr;
  for (const TagLib::FLAC::Picture* picture : pictures) {
    // The first picture is kept as a fallback; a front cover replaces it and ends the loop, so the
    // first front cover wins.
    if (!chosen || picture->type() == TagLib::FLAC::Picture::FrontCover) chosen = picture;
    if (picture->type() == TagLib::FLAC::Picture::FrontCover) break;
  }
  return chosen ? Picture(chosen->data(), chosen->mimeType()) : std::nullopt;
}

std::optional<EmbeddedPicture> FromId3v2(TagLib::ID3v2::Tag* tag) {
  if (!tag) return std::nullopt;
  const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
  for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!picture) continue;
    if (!chosen || picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) chosen = picture;
    if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) break;
  }
  return chosen ? Picture(chosen->picture(), chosen->mimeType()) : std::nullopt;
}

std::optional<EmbeddedPicture> Read(const std::string& path) {
  // Non-blocking and regular files only, as the scan reads them: a pipe put in the
  // file's place cannot hold the reader up.
  vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  // A failed open, a failed fstat, a file that is not regular or an empty file each give nothing
  // before TagLib sees the file.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
  FdStream stream(std::move(fd), static_cast<std::uint64_t>(st.st_size), path);
  // The false argument makes TagLib skip the audio properties; only the tags are parsed.
  TagLib::FileRef ref(&stream, false);
  if (ref.isNull()) return std::nullopt;
  TagLib::File* file = ref.file();
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) return FromId3v2(mp3->ID3v2Tag());
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (auto picture = FromPictureList(flac->pictureList())) return picture;
    // FLAC is searched in order: native picture blocks, then pictures in the Xiph comment, then an
    // ID3v2 tag.
    if (flac->hasXiphComment()) return FromPictureList(flac->xiphComment()->pictureList());
    return FromId3v2(flac->ID3v2Tag());
  }
  if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    return vorbis->tag() ? FromPictureList(vorbis->tag()->pictureList()) : std::nullopt;
  }
  if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    return opus->tag() ? FromPictureList(opus->tag()->pictureList()) : std::nullopt;
  }
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    if (!mp4->hasMP4Tag() || !mp4->tag()->contains("covr")) return std::nullopt;
    const TagLib::MP4::CoverArtList covers = mp4->tag()->item("covr").toCoverArtList();
    if (covers.isEmpty()) return std::nullopt;
    const TagLib::MP4::CoverArt& cover = covers.front();
    // Only the first cover is read. PNG is labelled image/png and every other format image/jpeg.
    return Picture(cover.data(), cover.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg");
  }
  return std::nullopt;
}

}  // namespace

std::optional<EmbeddedPicture> ReadFrontPicture(const std::string& path) {
  // This runs before every read, so callers need no TagLib setup of their own.
  PrepareTagLib();
  try {
    return Read(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace catalog
