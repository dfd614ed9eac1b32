// star, unstar, setRating, scrobble, getNowPlaying, getStarred2.
//
// star and unstar take song ids (`id`, which must be songs of the collection) and album
// and artist ids (`albumId`, `artistId`, kept as given), each any number of times;
// setRating the `id` of a song, album or artist of the collection and a `rating` of 0
// (none) to 5. scrobble takes song ids with
// their `time` (ms since 1970, else now): with submission=true (the default) each counts
// a play, with false the first is what the user's player (`c`) plays now. Nothing is
// written unless every id is known. getStarred2 lists the starred artists, albums and
// songs still in the collection, each latest first; its songs, like getNowPlaying's
// entries, carry their album fields (collection_nodes.h).
#include "catalog/subsonic/album_plays.h"
#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/iso_time.h"
#include "catalog/subsonic/song_node.h"

namespace catalog::subsonic {
namespace {

// Album and artist ids are stored as given rather than looked up, so only their length is checked:
// an empty id or one longer than this is refused.
constexpr std::size_t kMaxItemId = 200;  // bytes of an album or artist id kept

// The songs of `ids`; nothing when one is not a song of `songs`.
std::optional<std::vector<const Song*>> SongsOf(const SongTable& songs, const std::vector<std::string>& ids) {
  std::vector<const Song*> found;
  for (const std::string& id : ids) {
    const Song* song = FindSongById(songs, id);
    // One unknown id voids the whole list, which lets callers check every song before writing
    // anything.
    if (!song) return std::nullopt;
    found.push_back(song);
  }
  // An empty `ids` gives an empty vector, not nothing, so a call with no song ids passes this
  // check.
  return found;
}

// Shared by star and unstar: every id of all three kinds is checked before the first write, then
// each star is set or cleared with one timestamp.
front::Routed Starring(const ApiContext& context, const Call& call, bool starred) {
  const std::vector<std::string> songIds = call.Params("id");
  const std::vector<std::string> albumIds = call.Params("albumId");
  const std::vector<std::string> artistIds = call.Params("artistId");
  if (songIds.empty() && albumIds.empty() && artistIds.empty()) {
    return context.Error(call, ApiError::kMissingParameter,
                         "Required parameter is missing: id, albumId or artistId");
  }
  // Only album and artist ids get this check; song ids are checked against the snapshot below.
  for (const auto* ids : {&albumIds, &artistIds}) {
    for (const std::string& id : *ids) {
      if (id.empty() || id.size() > kMaxItemId) return context.Error(call, ApiError::kGeneric, "Invalid id");
    }
  }
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  if (!SongsOf(*songs, songIds)) return context.Error(call, ApiError::kNotFound, "Song not found");
  // One time for the whole call, so every item starred together carries the same starredMs.
  const std::int64_t now = NowMs();
  std::string error;
  // Written in this order, songs then albums then artists; a failed write returns at once and the
  // remaining ids are not reached.
  const std::pair<ItemKind, const std::vector<std::string>*> kinds[] = {
      {ItemKind::kSong, &songIds}, {ItemKind::kAlbum, &albumIds}, {ItemKind::kArtist, &artistIds}};
  for (const auto& [kind, ids] : kinds) {
    for (const std::string& id : *ids) {
      if (!context.data.SetStar(call.user, kind, id, starred, now, error))
        return context.DataError(call, error);
    }
  }
  return context.Ok(call);
}

}  // namespace

front::Routed Star(const ApiContext& context, const Call& call) { return Starring(context, call, true); }

front::Routed Unstar(const ApiContext& context, const Call& call) { return Starring(context, call, false); }

front::Routed SetRating(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  const auto ratingText = call.Param("rating");
  if (!id || !ratingText) {
    return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id and rating");
  }
  // The presence check above runs first, so a missing rating is reported as a missing parameter;
  // -1 is only the fallback for an empty value, and it fails the range test, as does a malformed
  // number.
  const auto rating = call.IntParam("rating", -1);
  if (!rating || *rating < 0 || *rating > 5) {
    return context.Error(call, ApiError::kGeneric, "Invalid rating: 1 to 5, or 0 to remove it");
  }
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  // Albums are tried before artists, and artists before songs; an id that matches only a song
  // keeps kSong.
  ItemKind kind = ItemKind::kSong;
  if (table->FindAlbum(*id)) {
    kind = ItemKind::kAlbum;
  } else if (table->FindArtist(*id)) {
    kind = ItemKind::kArtist;
  } else if (!FindSongById(table->songTable(), *id)) {
    return context.Error(call, ApiError::kNotFound, "Song, album or artist not found");
  }
  std::string error;
  if (!context.data.SetRating(call.user, kind, *id, static_cast<int>(*rating), error)) {
    return context.DataError(call, error);
  }
  return context.Ok(call);
}

front::Routed Scrobble(const ApiContext& context, const Call& call) {
  const std::vector<std::string> ids = call.Params("id");
  if (ids.empty())
    return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  // Absent or empty means true; any text other than true or false refuses the call before anything
  // else is read.
  const auto submission = call.BoolParam("submission", true);
  if (!submission) return context.Error(call, ApiError::kGeneric, "Invalid submission: true or false");
  const std::vector<std::string> timeTexts = call.Params("time");
  std::vector<std::int64_t> times;
  const std::int64_t now = NowMs();
  // Times pair with ids by position: in id=a&id=b&time=5, a gets 5 and b, having no time, gets
  // now.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::int64_t time = now;
    if (i < timeTexts.size() && !timeTexts[i].empty()) {
      const auto given = WholeNumber(timeTexts[i]);
      // A negative or non-numeric time refuses the whole call, before any song is looked up.
      if (!given || *given < 0) return context.Error(call, ApiError::kGeneric, "Invalid time");
      time = *given;
    }
    times.push_back(time);
  }
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  const auto found = SongsOf(*songs, ids);
  if (!found) return context.Error(call, ApiError::kNotFound, "Song not found");
  // Not a submission: only the first id is used, handed to nowPlaying with its best file's
  // duration and the current time; the parsed times go unused.
  if (!*submission) {
    const FileRecord& file = found->front()->BestFile();
    // An absent `c` becomes an empty player name.
    context.nowPlaying.Set(call.user, call.Param("c").value_or(""), ids.front(),
                           static_cast<std::int64_t>(file.durationMs), now);
    return context.Ok(call);
  }
  std::string error;
  // Every id counts one play, at the time paired with it by position.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!context.data.CountPlay(call.user, ids[i], times[i], error)) return context.DataError(call, error);
  }
  return context.Ok(call);
}

front::Routed GetNowPlaying(const ApiContext& context, const Call& call) {
  const std::int64_t now = NowMs();
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  Node result("nowPlaying");
  std::vector<Node>& entries = result.List("entry");
  // Entries whose song has left the collection since are skipped.
  for (const PlayingNow& playing : context.nowPlaying.At(now)) {
    const Song* song = FindSongById(table->songTable(), playing.song);
    if (!song) continue;
    std::string error;
    // Each entry is built alone as a one-song list named entry, so it carries the same album
    // fields as song listings; one data error ends the whole call.
    auto nodes = CollectionSongs(context, call, *table, {song}, error, "entry");
    if (!nodes) return context.DataError(call, error);
    Node entry = std::move(nodes->front());
    entry.Set("username", playing.user)
        .Set("minutesAgo", (now - playing.sinceMs) / 60'000)
        .Set("playerId", playing.playerId);
    // playerName appears only when a player name was given.
    if (!playing.player.empty()) entry.Set("playerName", playing.player);
    entries.push_back(std::move(entry));
  }
  return context.Ok(call, std::move(result));
}

front::Routed GetStarred2(const ApiContext& context, const Call& call) {
  std::string error;
  // Each read runs only after the one before succeeded, so `error` keeps the first failure's
  // message and the single check below covers all three.
  const auto artists = context.data.Starred(call.user, ItemKind::kArtist, error);
  const auto albums = artists ? context.data.Starred(call.user, ItemKind::kAlbum, error) : std::nullopt;
  const auto starredSongs = albums ? context.data.Starred(call.user, ItemKind::kSong, error) : std::nullopt;
  if (!starredSongs) return context.DataError(call, error);
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  // One read of all the user's song plays serves every album listed below.
  const auto plays = AlbumPlaysOf(context.data, call.user, *table, error);
  if (!plays) return context.DataError(call, error);
  Node result("starred2");
  std::vector<Node>& artistNodes = result.List("artist");
  // Starred ids whose artist, album or song is no longer in the table are skipped without error.
  for (const auto& [id, note] : *artists) {
    if (const ArtistEntry* artist = table->FindArtist(id)) {
      artistNodes.push_back(ArtistNode(*table, *artist));
      artistNodes.back().Set("starred", IsoTime(note.starredMs));
    }
  }
  std::vector<Node>& albumNodes = result.List("album");
  for (const auto& [id, note] : *albums) {
    if (const AlbumEntry* album = table->FindAlbum(id)) {
      albumNodes.push_back(AlbumNode(*album));
      albumNodes.back().Set("starred", IsoTime(note.starredMs));
      MarkPlays(albumNodes.back(), *album, *plays);
    }
  }
  std::vector<Node>& songNodes = result.List("song");
  for (const auto& [id, note] : *starredSongs) {
    if (const Song* song = FindSongById(table->songTable(), id)) {
      songNodes.push_back(SongNode(*song, "song", &note));
      AddAlbumFields(songNodes.back(), *table, *song);
    }
  }
  return context.Ok(call, std::move(result));
}

}  // namespace catalog::subsonic
