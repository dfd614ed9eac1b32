// Names for files whose tags leave artist or title out, taken from the path under the
// music folder. Path pieces are read with ReadableName; underscores count as blanks and
// blanks at either end are trimmed.
//
// The file name (without its extension):
//  - a leading track number is dropped and kept: "01 ", "01. ", "01 - ", "01-", "(01) ",
//    "[02] ", a vinyl side and place "A1 ", disc and track "1-01 ". A number followed by
//    blanks alone ("12 Title") or a bare dash ("07-Title") is a track number when it is
//    zero-padded or the file lies in a folder that is not a container, unless the name
//    before " - " is a folder's name ("50 Cent/50 Cent - Candy Shop"); so
//    "50 Cent - In da Club.mp3" keeps its artist. Other numbers stay (three digits
//    without a leading zero, four digits: "311", "1979");
//  - the rest is read at " - ": "ARTIST - TITLE", "ARTIST - NN - TITLE",
//    "ARTIST - ALBUM - NN - TITLE"; any further " - " belongs to the title; a number
//    alone is no artist; without " - " the whole rest is the title.
// The folders: the nearest "Artist/Album" pair, whatever stands above it. A disc folder
// under the album ("CD2", "Disc 1") is passed over, and so are containers that say
// nothing of the artist ("untagged", "Music", "Unknown Album"...). Below a compilation
// container ("Compilations", "Various Artists", "Soundtracks"...) a folder is an album
// with no artist of its own. With one folder left, it is the artist.
// The file name's artist and album win over the folders'.
#pragma once

#include <string>
#include <string_view>

namespace catalog {

struct PathNames {
  std::string artist;
  std::string title;
  std::string album;
  int trackNumber = 0;
  bool artistFromFileName = false;  // the file name itself names the artist (not a folder)
};

// The names that `relativePath` ("A/B/01 C.mp3", '/'-separated) gives.
PathNames NamesFromPath(std::string_view relativePath);

// A readable UTF-8 form of one file or folder name as stored on disk, without control
// characters: UTF-8 as it is; otherwise GBK when DecodeGbkDeclaredLatin1 says so, Latin-1
// when it reads as plausible Latin-1, GBK when it decodes as such, and else repaired
// (each ill-formed sequence becomes U+FFFD).
std::string ReadableName(std::string_view bytes);

}  // namespace catalog
