// getMusicFolders, getSong.
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/song_node.h"

namespace catalog::subsonic {

front::Routed GetMusicFolders(const ApiContext& context, const Call& call) {
  Node folders("musicFolders");
  std::vector<Node>& list = folders.List("musicFolder");
  for (const ApiFolder& folder : context.settings.folders) {
    list.push_back(Node("musicFolder").Set("id", folder.id).Set("name", folder.name));
  }
  return context.Ok(call, std::move(folders));
}

front::Routed GetSong(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  const Song* song = FindSongById(*songs, *id);
  if (!song) return context.Error(call, ApiError::kNotFound, "Song not found");
  std::string error;
  auto nodes = AnnotatedSongs(context.data, call.user, {song}, "song", error);
  if (!nodes) return context.DataError(call, error);
  return context.Ok(call, std::move(nodes->front()));
}

}  // namespace catalog::subsonic
