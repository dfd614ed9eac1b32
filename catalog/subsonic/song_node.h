// A song as the API describes it (a `Child`): its id, names, track and disc numbers,
// length, and the file that `download` and an unconverted `stream` give (the song's best
// original): its size, bit rate, suffix and content type, and its path in its folder;
// and what the asking user keeps of it: starred, userRating, playCount and played (the
// last play, an OpenSubsonic addition).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/search/song_table.h"
#include "catalog/subsonic/response_tree.h"
#include "catalog/users/user_data.h"

namespace catalog::subsonic {

Node SongNode(const Song& song, const std::string& element = "song", const Annotation* note = nullptr);

// The nodes of `songs` with what `user` keeps of each; nothing (and `error`) when that
// cannot be read.
std::optional<std::vector<Node>> AnnotatedSongs(UserData& data, const std::string& user,
                                                const std::vector<const Song*>& songs,
                                                const std::string& element, std::string& error);

// The number that a song's text id (up to 18 decimal digits) stands for; nothing when `id`
// is not of that form.
std::optional<std::uint64_t> SongIdNumber(std::string_view id);

// The song of the id `id` (decimal digits); null when there is none.
const Song* FindSongById(const SongTable& songs, std::string_view id);

// The suffix of a file name in lower case ("mp3"); empty when it has none.
std::string Suffix(std::string_view fileName);

}  // namespace catalog::subsonic
