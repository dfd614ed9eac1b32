// getPlaylists, getPlaylist, createPlaylist, updatePlaylist, deletePlaylist.
//
// A user sees their own playlists and the public ones (an admin every one, and another
// user's through getPlaylists&username=); only the owner or an admin changes or deletes
// one (else error 50). A playlist lists the songs of it that are in the collection now;
// a song that has left keeps its place for when it comes back, and songIndexToRemove
// counts the songs as listed. createPlaylist with playlistId replaces that playlist's
// songs (and its name when given). Nothing is written unless every id and index is good.
// A playlist's entries carry their album fields (collection_nodes.h).
#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/iso_time.h"
#include "catalog/subsonic/song_node.h"

namespace catalog::subsonic {
namespace {

constexpr std::size_t kMaxText = 1000;  // bytes of a name or comment

// These are the playlist's songs that the table has now, in stored order. positions[i] is the
// stored index of songs[i]: with stored [a, x, b] and x gone, songs is [a, b] and positions is [0,
// 2].
struct Listed {
  std::vector<const Song*> songs;      // those in the collection now
  std::vector<std::size_t> positions;  // their places in the stored list
  std::int64_t seconds = 0;
};

Listed ListedSongs(const SongTable& table, const Playlist& playlist) {
  Listed listed;
  for (std::size_t i = 0; i < playlist.songs.size(); ++i) {
    const Song* song = FindSongById(table, playlist.songs[i]);
    if (!song) continue;
    listed.songs.push_back(song);
    listed.positions.push_back(i);
    // Each length is rounded to the nearest second before summing, so 2499 ms adds 2 and 2500 ms
    // adds 3.
    listed.seconds += (song->BestFile().durationMs + 500) / 1000;
  }
  return listed;
}

// songCount and duration come from `listed`, so they cover only the songs present now. An empty
// comment is left out.
Node PlaylistNode(const Playlist& playlist, const Listed& listed) {
  Node node("playlist");
  node.Set("id", std::to_string(playlist.id)).Set("name", playlist.name);
  if (!playlist.comment.empty()) node.Set("comment", playlist.comment);
  node.Set("owner", playlist.owner)
      .Set("public", playlist.isPublic)
      .Set("songCount", static_cast<std::int64_t>(listed.songs.size()))
      .Set("duration", listed.seconds)
      .Set("created", IsoTime(playlist.createdMs))
      .Set("changed", IsoTime(playlist.changedMs));
  return node;
}

// The playlist of the call's `name` parameter as `call`'s user may use it: to see it
// (`change` false) or to change it; else the refusal.
std::optional<Playlist> PlaylistOfCall(const ApiContext& context, const Call& call, const char* name,
                                       bool change, front::Routed& refusal) {
  const auto text = call.Param(name);
  if (!text) {
    refusal = context.Error(call, ApiError::kMissingParameter,
                            std::string("Required parameter is missing: ") + name);
    return std::nullopt;
  }
  // An id that is not a whole number never reaches the store. With `error` still empty, it answers
  // as not found, while a non-empty `error` from FindPlaylist answers as a data failure.
  const auto id = WholeNumber(*text);
  std::string error;
  auto playlist = id ? context.data.FindPlaylist(*id, error) : std::nullopt;
  if (!playlist) {
    refusal = error.empty() ? context.Error(call, ApiError::kNotFound, "Playlist not found")
                            : context.DataError(call, error);
    return std::nullopt;
  }
  const bool owner = playlist->owner == call.user;
  // The owner and admins pass every check. Anyone else may only see the playlist, and only when it
  // is public.
  if (!owner && !call.admin && (change || !playlist->isPublic)) {
    refusal = context.Error(
        call, ApiError::kNotAllowed,
        call.user + " is not allowed to " + call.endpoint + " a playlist of " + playlist->owner);
    return std::nullopt;
  }
  return playlist;
}

// `ids`, when each is a song of `table`.
bool AllSongs(const SongTable& table, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // An empty list passes, and the first id not found ends the check.
    if (!FindSongById(table, id)) return false;
  }
  return true;
}

// Reads the playlist back from the store after any change, so the answer shows what was written.
// Its songs are looked up in the album table's song table and built by CollectionSongs as entries
// named entry.
front::Routed Answer(const ApiContext& context, const Call& call, std::int64_t id) {
  std::string error;
  const auto playlist = context.data.FindPlaylist(id, error);
  // When the store finds nothing and reports no error, this still answers as a data error, with
  // its own text.
  if (!playlist) return context.DataError(call, error.empty() ? "the playlist has gone" : error);
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  const Listed listed = ListedSongs(table->songTable(), *playlist);
  auto entries = CollectionSongs(context, call, *table, listed.songs, error, "entry");
  if (!entries) return context.DataError(call, error);
  Node node = PlaylistNode(*playlist, listed);
  node.List("entry") = std::move(*entries);
  return context.Ok(call, std::move(node));
}

}  // namespace

front::Routed GetPlaylists(const ApiContext& context, const Call& call) {
  // username defaults to the caller, and naming anyone else needs admin.
  const std::string user = call.Param("username").value_or(call.user);
  if (user != call.user && !call.admin) {
    return context.Error(call, ApiError::kNotAllowed,
                         call.user + " is not allowed to see the playlists of " + user);
  }
  std::string error;
  const auto playlists = context.data.Playlists(user, error);
  if (!playlists) return context.DataError(call, error);
  // One snapshot serves every playlist, so all counts and durations come from the same state of
  // the collection.
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  Node result("playlists");
  std::vector<Node>& list = result.List("playlist");
  for (const Playlist& playlist : *playlists)
    list.push_back(PlaylistNode(playlist, ListedSongs(*songs, playlist)));
  return context.Ok(call, std::move(result));
}

front::Routed GetPlaylist(const ApiContext& context, const Call& call) {
  front::Routed refusal;
  const auto playlist = PlaylistOfCall(context, call, "id", false, refusal);
  if (!playlist) return refusal;
  return Answer(context, call, playlist->id);
}

front::Routed CreatePlaylist(const ApiContext& context, const Call& call) {
  const auto name = call.Param("name");
  // The presence of playlistId alone makes this a replacement. name is then optional, but when
  // given it is checked as for a new playlist.
  const bool update = call.Param("playlistId").has_value();
  if (!update && !name) {
    return context.Error(call, ApiError::kMissingParameter,
                         "Required parameter is missing: name or playlistId");
  }
  if (name && (name->empty() || name->size() > kMaxText)) {
    return context.Error(call, ApiError::kGeneric, "Invalid name: 1 to 1000 bytes");
  }
  const std::vector<std::string> songIds = call.Params("songId");
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  // Every songId is checked before the access check and before any write. An empty list is
  // allowed.
  if (!AllSongs(*songs, songIds)) return context.Error(call, ApiError::kNotFound, "Song not found");
  std::string error;
  if (!update) {
    // The new playlist is owned by the caller, and Answer reads it back by the id returned.
    const auto id = context.data.CreatePlaylist(call.user, *name, songIds, NowMs(), error);
    if (!id) return context.DataError(call, error);
    return Answer(context, call, *id);
  }
  front::Routed refusal;
  const auto playlist = PlaylistOfCall(context, call, "playlistId", true, refusal);
  if (!playlist) return refusal;
  PlaylistChange change;
  // The whole song list becomes songIds, which may be empty. The name goes through as given, or
  // unset.
  change.name = name;
  change.songs = songIds;
  if (!context.data.UpdatePlaylist(playlist->id, change, NowMs(), error)) {
    return error.empty() ? context.Error(call, ApiError::kNotFound, "Playlist not found")
                         : context.DataError(call, error);
  }
  return Answer(context, call, playlist->id);
}

front::Routed UpdatePlaylist(const ApiContext& context, const Call& call) {
  front::Routed refusal;
  const auto playlist = PlaylistOfCall(context, call, "playlistId", true, refusal);
  if (!playlist) return refusal;
  PlaylistChange change;
  change.name = call.Param("name");
  change.comment = call.Param("comment");
  // The name may not be empty but the comment may, and both are bounded by kMaxText bytes.
  if ((change.name && (change.name->empty() || change.name->size() > kMaxText)) ||
      (change.comment && change.comment->size() > kMaxText)) {
    return context.Error(call, ApiError::kGeneric, "Invalid name or comment: up to 1000 bytes");
  }
  if (call.Param("public")) {
    // public is read only when sent, and a value BoolParam cannot read refuses the whole call.
    const auto isPublic = call.BoolParam("public", false);
    if (!isPublic) return context.Error(call, ApiError::kGeneric, "Invalid public: true or false");
    change.isPublic = *isPublic;
  }
  const std::vector<std::string> added = call.Params("songIdToAdd");
  const std::vector<std::string> removed = call.Params("songIndexToRemove");
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  if (!AllSongs(*songs, added)) return context.Error(call, ApiError::kNotFound, "Song not found");
  // Without songs to add or remove, change.songs stays unset.
  if (!added.empty() || !removed.empty()) {
    // Indexes count the songs as listed, before anything is added.
    const Listed listed = ListedSongs(*songs, *playlist);
    // drop is indexed by stored place, so songs missing from the collection now can never be
    // removed and keep their places. An index given twice removes its song once.
    std::vector<bool> drop(playlist->songs.size(), false);
    for (const std::string& text : removed) {
      const auto index = WholeNumber(text);
      if (!index || *index < 0 || static_cast<std::size_t>(*index) >= listed.positions.size()) {
        return context.Error(call, ApiError::kGeneric, "Invalid songIndexToRemove: " + text);
      }
      // With stored [a, x, b] and x gone, index 1 maps through positions to stored place 2 and
      // drops b.
      drop[listed.positions[static_cast<std::size_t>(*index)]] = true;
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < playlist->songs.size(); ++i) {
      if (!drop[i]) kept.push_back(playlist->songs[i]);
    }
    // Added songs go after all kept ones, in the order given, duplicates included.
    kept.insert(kept.end(), added.begin(), added.end());
    change.songs = std::move(kept);
  }
  std::string error;
  // Only at this point is anything written, since every check above has returned before it.
  if (!context.data.UpdatePlaylist(playlist->id, change, NowMs(), error)) {
    return error.empty() ? context.Error(call, ApiError::kNotFound, "Playlist not found")
                         : context.DataError(call, error);
  }
  // Answers with an empty ok, not the playlist, unlike createPlaylist.
  return context.Ok(call);
}

front::Routed DeletePlaylist(const ApiContext& context, const Call& call) {
  front::Routed refusal;
  const auto playlist = PlaylistOfCall(context, call, "id", true, refusal);
  if (!playlist) return refusal;
  std::string error;
  // Deleting needs the same rights as changing.
  if (!context.data.DeletePlaylist(playlist->id, error)) {
    return error.empty() ? context.Error(call, ApiError::kNotFound, "Playlist not found")
                         : context.DataError(call, error);
  }
  return context.Ok(call);
}

}  // namespace catalog::subsonic
