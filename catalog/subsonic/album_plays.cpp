/*
 * Sums one user's song plays by album in a single pass over the played songs, then copies an
 * album's total and latest play onto its node; ids that are not song ids, or whose song has no
 * album in the table, add nothing.
 */
#include "catalog/subsonic/album_plays.h"

#include <algorithm>

#include "catalog/subsonic/iso_time.h"
#include "catalog/subsonic/song_node.h"

namespace catalog::subsonic {

std::optional<AlbumPlays> AlbumPlaysOf(UserData& data, const std::string& user, const AlbumTable& table,
                                       std::string& error) {
  const auto songs = data.Played(user, ItemKind::kSong, error);
  if (!songs) return std::nullopt;
  AlbumPlays plays;
  for (const auto& [id, note] : *songs) {
    const auto songId = SongIdNumber(id);
    const AlbumEntry* album = songId ? table.AlbumOfSongId(*songId) : nullptr;
    if (!album) continue;
    AlbumPlay& play = plays[album];
    play.count += note.playCount;
    // The latest, not the sum: plays at 100 and 250 ms leave 250.
    play.playedMs = std::max(play.playedMs, note.playedMs);
  }
  return plays;
}

void MarkPlays(Node& node, const AlbumEntry& album, const AlbumPlays& plays) {
  const auto play = plays.find(&album);
  if (play == plays.end() || play->second.count <= 0) return;
  node.Set("playCount", play->second.count);
  if (play->second.playedMs > 0) node.Set("played", IsoTime(play->second.playedMs));
}

}  // namespace catalog::subsonic
