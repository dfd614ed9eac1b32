#include "catalog/subsonic/user_data_upkeep.h"

#include "catalog/search/item_prints.h"
#include "catalog/subsonic/song_node.h"

namespace catalog::subsonic {
namespace {

// Whether two tables hold the very same files in the same songs: then no song or album id
// changed (they are made of those files alone), and nothing can have moved.
bool SameFiles(const SongTable& before, const SongTable& after) {
  const std::vector<Song>& a = before.songs();
  const std::vector<Song>& b = after.songs();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].originals != b[i].originals) return false;
  }
  return true;
}

}  // namespace

UserDataUpkeep::UserDataUpkeep(UserData& data, std::shared_ptr<const SongTable> before)
    : data_(data), songs_(std::move(before)) {}

bool UserDataUpkeep::Scanned(const std::shared_ptr<const SongTable>& songs,
                             const std::function<std::shared_ptr<const AlbumTable>()>& albums,
                             std::int64_t nowMs, std::string& error) {
  // With nothing kept, nothing can move or be swept: the comparison (and the albums) can
  // wait for a scan after which there is.
  const std::optional<bool> keeps = data_.KeepsAnything(error);
  if (!keeps) return false;
  if (!*keeps) {
    songs_ = songs;
    albums_ = nullptr;
    return true;
  }
  const std::shared_ptr<const AlbumTable> now = albums();
  if (songs_ && songs_ != songs && !SameFiles(*songs_, *songs)) {
    if (!albums_ || albums_->songTablePtr() != songs_) albums_ = AlbumTable::Build(songs_);
    const ItemChanges songChanges = SongChanges(*songs_, *songs);
    const ItemChanges albumChanges = AlbumChanges(*albums_, *now);
    if (!data_.FollowMoves(ItemKind::kSong, songChanges.gone, songChanges.appeared, nowMs, error) ||
        !data_.FollowMoves(ItemKind::kAlbum, albumChanges.gone, albumChanges.appeared, nowMs, error)) {
      return false;
    }
  }
  songs_ = songs;
  albums_ = now;
  const auto present = [&songs](std::string_view id) { return FindSongById(*songs, id) != nullptr; };
  return data_.Sweep(present, nowMs, UserData::kKeepVanishedMs, error);
}

}  // namespace catalog::subsonic
