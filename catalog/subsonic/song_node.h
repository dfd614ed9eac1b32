// A song as the API describes it (a `Child`): its id, names, track and disc numbers,
// length, and the file that `download` and an unconverted `stream` give (the song's best
// original): its size, bit rate, suffix and content type, and its path in its folder.
#pragma once

#include <string>

#include "catalog/search/song_table.h"
#include "catalog/subsonic/response_tree.h"

namespace catalog::subsonic {

Node SongNode(const Song& song, const std::string& element = "song");

// The song of the id `id` (decimal digits); null when there is none.
const Song* FindSongById(const SongTable& songs, std::string_view id);

// The suffix of a file name in lower case ("mp3"); empty when it has none.
std::string Suffix(std::string_view fileName);

}  // namespace catalog::subsonic
