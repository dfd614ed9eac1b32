/*
 * Answers cover requests in a fixed order of steps. FindSource turns a cover id into a picture
 * source, either a file's embedded picture or a folder's cover file. Get stats that source, tries
 * a scaled copy in the cache folder whose name is derived from the source's path, kind, size,
 * modification time and the asked size, and otherwise reads the source bytes. It then returns them
 * as they are when no size is asked, or scales them to JPEG and stores the result through
 * WriteWhole. ReadWhole's empty string and nullopt are two different answers that the callers tell
 * apart.
 */
#include "catalog/art/cover_art.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "catalog/art/picture_scaler.h"
#include "catalog/scan/picture_reader.h"
#include "catalog/text/stable_hash.h"
#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

// Where a picture comes from: a file's embedded picture or a cover file.
struct Source {
  std::string path;
  bool embedded = false;
};

// Gives nullopt when the file cannot be opened, is not a regular file, or a read fails or stops
// short of the size fstat gave. Gives an empty string when the file is larger than `limit`; a
// zero-length file also gives an empty string, so callers treat both the same way. O_NONBLOCK
// keeps the open of a FIFO from waiting, and the S_ISREG check then refuses it.
std::optional<std::string> ReadWhole(const std::string& path, std::size_t limit) {
  vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > limit)
    return std::string();  // too large: refused by the caller
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::string FolderOfPath(const std::string& path) { return fs::path(path).parent_path().string(); }

// The source of a song's picture: embedded, else its folder's cover file.
std::optional<Source> SongSource(const SongTable& songs, const Song& song) {
  const FileRecord& best = song.BestFile();
  const std::string path = songs.FullPath(best);
  if (best.hasPicture) {
    if (!best.cue) return Source{path, true};
    // A cue track's picture is its image's: the image lies under the same music folder.
    const std::string root = path.substr(0, path.size() - best.relativePath().size());
    if (!best.cue->image.empty()) return Source{PathInFolder(root, best.cue->image), true};
  }
  if (!best.coverFile().empty())
    return Source{(fs::path(FolderOfPath(path)) / best.coverFile()).string(), false};
  return std::nullopt;
}

std::optional<Source> FindSource(const AlbumTable& table, std::string_view id) {
  const SongTable& songs = table.songTable();
  if (id.starts_with("al-")) {
    const AlbumEntry* album = table.FindAlbum(id);
    if (!album) return std::nullopt;
    // The first pass prefers the first song whose best file has an embedded picture and returns
    // that song's source as it is. Only when no song has one does the second pass take the first
    // song that has any source.
    for (const std::uint32_t index : album->songs) {
      if (songs.songs()[index].BestFile().hasPicture) return SongSource(songs, songs.songs()[index]);
    }
    for (const std::uint32_t index : album->songs) {
      if (auto source = SongSource(songs, songs.songs()[index])) return source;
    }
    return std::nullopt;
  }
  // Any id without the "al-" prefix must be entirely a decimal number; "12x" and "" are both
  // refused.
  std::uint64_t songId = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), songId);
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  const Song* song = songs.FindSong(songId);
  return song ? SongSource(songs, *song) : std::nullopt;
}

ArtAnswer Error(ArtError error, std::string detail) {
  ArtAnswer answer;
  answer.error = error;
  answer.detail = std::move(detail);
  return answer;
}

// Writes `bytes` to `file` whole: under a temporary name, then renamed into place.
bool WriteWhole(const std::string& file, const std::string& bytes) {
  // The random suffix together with O_EXCL keeps two threads writing the same cache file from
  // sharing a temporary file. The rename then replaces the target in one step.
  std::random_device random;
  const std::string temporary = file + ".part-" + std::to_string(random());
  {
    vorel::platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) {
        ::unlink(temporary.c_str());
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  // The descriptor has already been closed when the block above ended, before the rename.
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

CoverArt::CoverArt(std::string cacheFolder)
    : folder_((fs::path(std::move(cacheFolder)) / "covers").string()) {}

ArtAnswer CoverArt::Get(const AlbumTable& table, std::string_view coverId, int size) const {
  const std::optional<Source> source = FindSource(table, coverId);
  if (!source) return Error(ArtError::kNotFound, "no picture");
  struct stat st {};
  if (::stat(source->path.c_str(), &st) != 0)
    return Error(ArtError::kUnreadable, "the picture cannot be read");

  std::string cacheFile;
  if (size > 0) {
    char name[64];
    // Because the size and the nanosecond modification time are part of the hash, a rewritten
    // source gets a new name. The asked size is appended to the name, so 300 and 600 of one source
    // are kept as "…-300.jpg" and "…-600.jpg".
    const std::uint64_t key =
        StableHash({source->path, source->embedded ? "embedded" : "file", std::to_string(st.st_size),
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)});
    std::snprintf(name, sizeof name, "%016" PRIx64 "-%d.jpg", key, size);
    cacheFile = (fs::path(folder_) / name).string();
    // A cache file that is missing, unreadable or empty counts as a miss, and the picture is
    // rebuilt.
    if (std::optional<std::string> cached = ReadWhole(cacheFile, kMaxPictureBytes);
        cached && !cached->empty()) {
      ArtAnswer answer;
      answer.bytes = std::move(*cached);
      answer.contentType = "image/jpeg";
      answer.fromCache = true;
      return answer;
    }
  }

  std::string bytes;
  if (source->embedded) {
    std::optional<EmbeddedPicture> picture = ReadFrontPicture(source->path);
    if (!picture) return Error(ArtError::kUnreadable, "the embedded picture cannot be read");
    bytes = std::move(picture->bytes);
  } else {
    std::optional<std::string> file = ReadWhole(source->path, kMaxPictureBytes);
    if (!file) return Error(ArtError::kUnreadable, "the cover file cannot be read");
    // Here an empty result from ReadWhole means the file went over kMaxPictureBytes.
    if (file->empty()) return Error(ArtError::kInvalid, "the cover file is too large");
    bytes = std::move(*file);
  }
  // With a size of zero or less, the source bytes come back unscaled and uncached, under the type
  // their first bytes show.
  if (size <= 0) {
    const std::string_view mime = PictureMimeType(bytes);
    if (mime.empty()) return Error(ArtError::kInvalid, "not a picture");
    ArtAnswer answer;
    answer.contentType = mime;
    answer.bytes = std::move(bytes);
    return answer;
  }
  // Sizes above kMaxScaledSize are clamped, so 5000 scales to 4096. The cache name still carries
  // 5000.
  ScaledPicture scaled = ScalePicture(bytes, std::min(size, kMaxScaledSize));
  if (scaled.error != ScaleError::kNone) return Error(ArtError::kInvalid, scaled.detail);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // A failed write is ignored; the scaled bytes are returned either way.
  if (!ec) WriteWhole(cacheFile, scaled.jpeg);  // unwritable: answered uncached
  ArtAnswer answer;
  answer.bytes = std::move(scaled.jpeg);
  answer.contentType = "image/jpeg";
  return answer;
}

}  // namespace catalog
