// The pictures of songs and albums, as browsing clients ask for them by cover id
// (album_table.h): an album's ("al-…") is the front picture that its first song with one
// embeds, else its folder's cover file; a song's (its id in decimal) is the picture it
// embeds, else its folder's cover file. Embedded pictures are read when asked
// (picture_reader.h); nothing is read at scan time.
//
// Asked with a size, the picture is scaled (picture_scaler.h) to a JPEG of at most that
// many pixels on its longer side and kept in the cache folder (which must not be a music
// folder), named after a hash of the source's path, size and modification time and the
// size asked: a second request reads the cache; a changed source gets a new name. Asked
// without one (0), the source's own bytes come back, uncached. Cache files are written
// whole under a temporary name and renamed into place, so a reader never sees half of one.
//
// Errors are values: an unknown id or one without a picture (kNotFound), a source that
// cannot be read (kUnreadable), a picture that is damaged, too large or not a picture
// (kInvalid). A cache that cannot be written still answers, uncached.
// Thread-safe: any number of threads may ask at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/search/album_table.h"

namespace catalog {

enum class ArtError : std::uint8_t { kNone, kNotFound, kUnreadable, kInvalid };

struct ArtAnswer {
  ArtError error = ArtError::kNone;
  std::string detail;
  std::string bytes;
  std::string contentType;
  bool fromCache = false;
};

class CoverArt {
 public:
  // Scaled pictures are kept in `cacheFolder`/covers, made when needed.
  explicit CoverArt(std::string cacheFolder);

  ArtAnswer Get(const AlbumTable& table, std::string_view coverId, int size) const;

 private:
  std::string folder_;
};

}  // namespace catalog
