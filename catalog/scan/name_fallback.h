// Names for files whose tags leave artist or title out, taken from the path under the
// music folder, in this order:
//  1. the file name "ARTIST - TITLE.ext" (split at the first " - "; both sides non-empty);
//  2. the folders "Artist/Album/NN Title.ext" (a leading track number, with or without
//     " - ", "." or "_" after it, is dropped from the title and kept as the track
//     number); with one folder "Artist/NN Title.ext"; the album folder becomes the album
//     when the tags have none;
//  3. the file name without its extension as the title, with an empty artist.
// Path pieces that are not UTF-8 are read as GBK when they decode as such, otherwise
// repaired (U+FFFD). Control characters are removed.
#pragma once

#include <string>
#include <string_view>

namespace catalog {

struct PathNames {
  std::string artist;
  std::string title;
  std::string album;
  int trackNumber = 0;
};

// The names that `relativePath` ("A/B/01 C.mp3", '/'-separated) gives.
PathNames NamesFromPath(std::string_view relativePath);

// A readable UTF-8 form of one file or folder name as stored on disk.
std::string ReadableName(std::string_view bytes);

}  // namespace catalog
