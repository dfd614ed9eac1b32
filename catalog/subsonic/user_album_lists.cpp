/*
 * Builds one page of getAlbumList2's per-user album lists. The starred list is paged directly in
 * the order data.Starred returns, skipping albums no longer in the table or outside rootId. The
 * other three lists first give each album a Standing: play counts or last plays from `plays`, or
 * the user's ratings from data.Kept. They then filter by folder, sort by key, then playedMs, then
 * address, and slice out the page.
 */
#include "catalog/subsonic/user_album_lists.h"

#include <algorithm>
#include <unordered_map>

namespace catalog::subsonic {
namespace {

// What a list orders an album by: the larger first.
struct Standing {
  // This is the play count for frequent, the last play in ms for recent, and the rating for
  // highest.
  std::int64_t key = 0;
  std::int64_t playedMs = 0;
};

}  // namespace

std::optional<UserAlbumList> UserAlbumListOf(std::string_view type) {
  // The names must match exactly, with the same case.
  if (type == "frequent") return UserAlbumList::kFrequent;
  if (type == "recent") return UserAlbumList::kRecent;
  if (type == "starred") return UserAlbumList::kStarred;
  if (type == "highest") return UserAlbumList::kHighest;
  return std::nullopt;
}

std::optional<std::vector<const AlbumEntry*>> UserAlbums(UserData& data, const std::string& user,
                                                         const AlbumTable& table, UserAlbumList list,
                                                         const AlbumPlays& plays,
                                                         std::optional<std::int64_t> rootId,
                                                         std::size_t offset, std::size_t count,
                                                         std::string& error) {
  std::vector<const AlbumEntry*> page;
  if (list == UserAlbumList::kStarred) {
    // Already latest first, as getStarred2 lists them.
    const auto starred = data.Starred(user, ItemKind::kAlbum, error);
    if (!starred) return std::nullopt;
    for (const auto& [id, note] : *starred) {
      // A count of 0 gives an empty page at once. The offset skips only albums that pass the
      // filter.
      if (page.size() == count) break;
      const AlbumEntry* album = table.FindAlbum(id);
      if (!album || (rootId && album->rootId != *rootId)) continue;
      if (offset > 0) {
        --offset;
        continue;
      }
      page.push_back(album);
    }
    return page;
  }
  std::unordered_map<const AlbumEntry*, Standing> standings;
  if (list == UserAlbumList::kFrequent || list == UserAlbumList::kRecent) {
    for (const auto& [album, play] : plays) {
      // For recent, both fields hold the last play, so a tie falls straight to the table order.
      standings[album] = {list == UserAlbumList::kRecent ? play.playedMs : play.count, play.playedMs};
    }
  } else {
    const auto albums = data.Kept(user, ItemKind::kAlbum, error);
    if (!albums) return std::nullopt;
    for (const auto& [id, note] : *albums) {
      // Unrated albums (rating 0 or less) are left out, and so are ids that the table no longer
      // holds.
      if (note.rating <= 0) continue;
      if (const AlbumEntry* album = table.FindAlbum(id)) standings[album] = {note.rating, note.playedMs};
    }
  }
  std::vector<std::pair<const AlbumEntry*, Standing>> ranked;
  ranked.reserve(standings.size());
  for (const auto& entry : standings) {
    if (!rootId || entry.first->rootId == *rootId) ranked.push_back(entry);
  }
  // Albums are held in the table's vector, so their addresses follow its order.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second.key != b.second.key) return a.second.key > b.second.key;
    if (a.second.playedMs != b.second.playedMs) return a.second.playedMs > b.second.playedMs;
    // std::less gives a total order on the pointers, so two distinct albums never compare equal
    // and every page is cut from the same sequence.
    return std::less<const AlbumEntry*>()(a.first, b.first);
  });
  // An offset past the end gives an empty page. Every album is sorted, even though only one page
  // is kept.
  for (std::size_t i = offset; i < ranked.size() && page.size() < count; ++i) page.push_back(ranked[i].first);
  return page;
}

}  // namespace catalog::subsonic
