// getMusicFolders, getArtists, getArtist, getAlbum, getSong, getGenres: the collection by
// its tags (album_table.h). Artists are indexed by the first letter of their name without
// a leading "The" or "A"; an album's songs come in disc and track order.
#include <map>

#include "catalog/subsonic/album_plays.h"
#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/song_node.h"

namespace catalog::subsonic {
namespace {

// Sent as ignoredArticles; the index letters themselves come from each artist's index field.
constexpr const char* kIgnoredArticles = "The A";

// Without a folder every artist belongs; with one, an artist belongs when any of its albums sits
// under that root.
bool ArtistInFolder(const AlbumTable& table, const ArtistEntry& artist, std::optional<std::int64_t> rootId) {
  if (!rootId) return true;
  for (const std::uint32_t index : artist.albums) {
    if (table.albums()[index].rootId == *rootId) return true;
  }
  return false;
}

}  // namespace

// Lists the configured folders as given, whatever the collection holds.
front::Routed GetMusicFolders(const ApiContext& context, const Call& call) {
  Node folders("musicFolders");
  std::vector<Node>& list = folders.List("musicFolder");
  for (const ApiFolder& folder : context.settings.folders) {
    list.push_back(Node("musicFolder").Set("id", folder.id).Set("name", folder.name));
  }
  return context.Ok(call, std::move(folders));
}

// Groups the artists by index letter, narrowed to one music folder when the call names one, each
// marked with the user's star.
front::Routed GetArtists(const ApiContext& context, const Call& call) {
  std::optional<std::int64_t> rootId;
  front::Routed refusal;
  // When FolderOfCall refuses, the answer it prepared is returned as is; otherwise rootId,
  // possibly empty, narrows the artists.
  if (!FolderOfCall(context, call, rootId, refusal)) return refusal;
  std::string error;
  // One read of the user's artist stars serves every artist node.
  const auto stars = StarsOf(context, call, ItemKind::kArtist, error);
  if (!stars) return context.DataError(call, error);
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  // Index letters in byte order ("#" first); artists keep the table's order by sort name.
  std::map<std::string, std::vector<Node>> byLetter;
  for (const ArtistEntry& artist : table->artists()) {
    if (!ArtistInFolder(*table, artist, rootId)) continue;
    Node node = ArtistNode(*table, artist);
    MarkStar(node, artist.id, *stars);
    byLetter[artist.index].push_back(std::move(node));
  }
  Node artists("artists");
  artists.Set("ignoredArticles", kIgnoredArticles);
  std::vector<Node>& indexes = artists.List("index");
  for (auto& [letter, nodes] : byLetter) {
    Node index("index");
    index.Set("name", letter);
    // Moves the letter's nodes out of the map; byLetter is not read afterwards.
    index.List("artist") = std::move(nodes);
    indexes.push_back(std::move(index));
  }
  return context.Ok(call, std::move(artists));
}

front::Routed GetArtist(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  const ArtistEntry* artist = table->FindArtist(*id);
  if (!artist) return context.Error(call, ApiError::kNotFound, "Artist not found");
  std::string error;
  // Each read runs only after the one before succeeded, so the plays check covers all three and
  // `error` keeps the first failure.
  const auto artistStars = StarsOf(context, call, ItemKind::kArtist, error);
  const auto albumStars = artistStars ? StarsOf(context, call, ItemKind::kAlbum, error) : std::nullopt;
  const auto plays = albumStars ? AlbumPlaysOf(context.data, call.user, *table, error) : std::nullopt;
  if (!plays) return context.DataError(call, error);
  Node node = ArtistNode(*table, *artist);
  MarkStar(node, artist->id, *artistStars);
  std::vector<Node>& albums = node.List("album");
  // Albums follow the order of the artist's own list; each entry indexes the table's albums.
  for (const std::uint32_t index : artist->albums) {
    const AlbumEntry& album = table->albums()[index];
    albums.push_back(AlbumNode(album));
    MarkStar(albums.back(), album.id, *albumStars);
    MarkPlays(albums.back(), album, *plays);
  }
  return context.Ok(call, std::move(node));
}

front::Routed GetAlbum(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  const AlbumEntry* album = table->FindAlbum(*id);
  if (!album) return context.Error(call, ApiError::kNotFound, "Album not found");
  std::vector<const Song*> songs;
  songs.reserve(album->songs.size());
  // Pointers into the snapshot's song table, valid while `table` is held; their order, the album's
  // list, is the order of the answer.
  for (const std::uint32_t index : album->songs) songs.push_back(&table->songTable().songs()[index]);
  std::string error;
  // The songs are built first; stars and plays are read only if that succeeded.
  auto nodes = CollectionSongs(context, call, *table, songs, error);
  const auto stars = nodes ? StarsOf(context, call, ItemKind::kAlbum, error) : std::nullopt;
  const auto plays = stars ? AlbumPlaysOf(context.data, call.user, *table, error) : std::nullopt;
  if (!plays) return context.DataError(call, error);
  Node node = AlbumNode(*album);
  MarkStar(node, album->id, *stars);
  MarkPlays(node, *album, *plays);
  // nodes is present here, since plays can only be set after it succeeded.
  node.List("song") = std::move(*nodes);
  return context.Ok(call, std::move(node));
}

front::Routed GetSong(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  const Song* song = FindSongById(table->songTable(), *id);
  if (!song) return context.Error(call, ApiError::kNotFound, "Song not found");
  std::string error;
  // A one-song list through the same builder getAlbum uses, so a song carries the same fields in
  // both answers.
  auto nodes = CollectionSongs(context, call, *table, {song}, error);
  if (!nodes) return context.DataError(call, error);
  return context.Ok(call, std::move(nodes->front()));
}

front::Routed GetGenres(const ApiContext& context, const Call& call) {
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  Node genres("genres");
  std::vector<Node>& list = genres.List("genre");
  // Counts are the sizes of each genre's song and album lists, widened to 64 bits for Set; the
  // name goes in as the element's text rather than an attribute.
  for (const GenreEntry& genre : table->genres()) {
    list.push_back(Node("genre")
                       .Set("songCount", static_cast<std::int64_t>(genre.songs.size()))
                       .Set("albumCount", static_cast<std::int64_t>(genre.albums.size()))
                       .SetText(genre.name));
  }
  return context.Ok(call, std::move(genres));
}

}  // namespace catalog::subsonic
