// What one user played of each album: the sum of the plays of its songs and the latest of
// them, from one read of the user's data whatever the number of albums asked about; and
// an album's node (AlbumID3) carrying them: playCount, and `played` (the last play, an
// OpenSubsonic addition), when the user played any of its songs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "catalog/search/album_table.h"
#include "catalog/subsonic/response_tree.h"
#include "catalog/users/user_data.h"

namespace catalog::subsonic {

struct AlbumPlay {
  std::int64_t count = 0;
  std::int64_t playedMs = 0;  // the latest play of any of its songs
};

// By album of `table` (albums the user never played are absent).
using AlbumPlays = std::unordered_map<const AlbumEntry*, AlbumPlay>;

// `user`'s plays of `table`'s albums; nothing (and `error`) when the data cannot be read.
std::optional<AlbumPlays> AlbumPlaysOf(UserData& data, const std::string& user, const AlbumTable& table,
                                       std::string& error);

// Sets playCount and played on the node of `album` (of the table `plays` was read for)
// when the user played it.
void MarkPlays(Node& node, const AlbumEntry& album, const AlbumPlays& plays);

}  // namespace catalog::subsonic
