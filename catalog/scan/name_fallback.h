// Names for files whose tags leave artist or title out, taken from the path under the
// music folder, in this order:
//  1. the file name "ARTIST - TITLE.ext" (split at the first " - "; both sides non-empty;
//     a number before it, "NN - ARTIST - TITLE.ext", is the track number, and a number
//     alone is no artist);
//  2. the folders "Artist/Album/NN Title.ext" (a leading track number of up to three
//     digits, or disc and track "1-05", followed by blanks, " - ", ".", "-" or "_", is
//     dropped from the title and kept as the track number); with one folder
//     "Artist/NN Title.ext"; a disc folder under the album ("CD2", "Disc 1") is passed
//     over;
//  3. the file name without its extension as the title, with an empty artist.
// With two folders or more, the nearest one (disc folders passed over) is the album,
// whichever rule gave artist and title; the reader uses it when the tags have none.
// Path pieces are read with ReadableName; blanks at either end are trimmed.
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

// A readable UTF-8 form of one file or folder name as stored on disk, without control
// characters: UTF-8 as it is; otherwise GBK when DecodeGbkDeclaredLatin1 says so, Latin-1
// when it reads as plausible Latin-1, GBK when it decodes as such, and else repaired
// (each ill-formed sequence becomes U+FFFD).
std::string ReadableName(std::string_view bytes);

}  // namespace catalog
