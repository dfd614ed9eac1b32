// The album lists made from one user's data, for getAlbumList2: `frequent` (albums by the
// sum of their songs' plays, most first), `recent` (by their songs' latest play, latest
// first), `starred` (the albums the user starred, latest first) and `highest` (by the
// user's rating of the album, highest first). Only albums with such data are listed, and
// only those of the collection now (and of music folder `rootId` when set); ties are
// broken by the latest play, then the album table's order (stars at the same time: by
// album id), so that pages never overlap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/search/album_table.h"
#include "catalog/subsonic/album_plays.h"
#include "catalog/users/user_data.h"

namespace catalog::subsonic {

enum class UserAlbumList { kFrequent, kRecent, kStarred, kHighest };

// The list type that `type` names; nothing when it names none of these.
std::optional<UserAlbumList> UserAlbumListOf(std::string_view type);

// The page [offset, offset + count) of the list, `plays` being the user's (album_plays.h)
// of `table`; nothing (and `error`) when the users' data cannot be read.
std::optional<std::vector<const AlbumEntry*>> UserAlbums(UserData& data, const std::string& user,
                                                         const AlbumTable& table, UserAlbumList list,
                                                         const AlbumPlays& plays,
                                                         std::optional<std::int64_t> rootId,
                                                         std::size_t offset, std::size_t count,
                                                         std::string& error);

}  // namespace catalog::subsonic
