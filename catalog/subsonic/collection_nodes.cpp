/*
 * Builds the API's descriptions of albums, artists and songs' album fields, and holds the
 * parameter checks that the browsing endpoints share. A song's `parent` is its folder id, made by
 * FolderId from the root id and folder path of its best file. FolderTree uses the same FolderId,
 * so getMusicDirectory can find every parent a song carries. CoverIdOf decides the coverArt of
 * songs for both SongCoverId and AddAlbumFields. StarsOf is read once per answer, and MarkStar
 * then looks up each item in the map it returns.
 */
#include "catalog/subsonic/collection_nodes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "catalog/scan/track.h"
#include "catalog/subsonic/iso_time.h"
#include "catalog/subsonic/song_node.h"
#include "catalog/text/stable_hash.h"

namespace catalog::subsonic {

std::string FolderId(std::int64_t rootId, std::string_view path) {
  // 16 hex digits and the closing NUL; %016 pads with zeros, so every id has the same length.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, StableHash({std::to_string(rootId), path}));
  return std::string("fo-") + digits;
}

std::string_view FolderOfPath(std::string_view relativePath) {
  // "a/b/c.flac" gives "a/b"; "c.flac", which has no slash, gives "", the music folder itself.
  const std::size_t slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
}

namespace {

std::string CoverIdOf(const Song& song, const AlbumEntry* album) {
  const FileRecord& file = song.BestFile();
  // The song's own id wins over the album's whenever the song embeds a picture or its folder holds
  // a cover file.
  if (file.hasPicture || !file.coverFile().empty()) return std::to_string(song.id);
  // The album's id is used only when the album exists and has a cover; otherwise the result is
  // empty and callers leave coverArt unset.
  return album && album->hasCover ? album->id : std::string();
}

}  // namespace

std::string SongCoverId(const AlbumTable& table, const Song& song) {
  return CoverIdOf(song, table.AlbumOfSongId(song.id));
}

Node AlbumNode(const AlbumEntry& album, const std::string& element) {
  Node node(element);
  node.Set("id", album.id).Set("name", album.name);
  if (!album.artist.empty()) node.Set("artist", album.artist).Set("artistId", album.artistId);
  if (album.hasCover) node.Set("coverArt", album.id);
  // Duration is rounded to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
  node.Set("songCount", static_cast<std::int64_t>(album.songs.size()))
      .Set("duration", (album.durationMs + 500) / 1000)
      .Set("created", IsoTime(album.createdNs / 1'000'000));
  if (album.year > 0) node.Set("year", album.year);
  if (!album.genres.empty()) node.Set("genre", album.genres.front());
  return node;
}

Node ArtistNode(const AlbumTable& table, const ArtistEntry& artist, const std::string& element) {
  Node node(element);
  node.Set("id", artist.id).Set("name", artist.name);
  // The first of the artist's albums that has a cover supplies coverArt, in the order of
  // artist.albums; each index points into table.albums().
  for (const std::uint32_t index : artist.albums) {
    if (table.albums()[index].hasCover) {
      node.Set("coverArt", table.albums()[index].id);
      break;
    }
  }
  // albumCount counts every album of the artist, including those without a cover.
  node.Set("albumCount", static_cast<std::int64_t>(artist.albums.size()));
  return node;
}

void AddAlbumFields(Node& node, const AlbumTable& table, const Song& song) {
  const FileRecord& file = song.BestFile();
  // Matches the id of the folder that FolderTree gives this song, so clients can browse from the
  // song to its folder.
  node.Set("parent", FolderId(file.rootId, FolderOfPath(file.relativePath())));
  if (file.year > 0) node.Set("year", file.year);
  const std::string_view genres = file.genre();
  // Only the first genre is sent: "Rock" followed by kGenreSeparator and "Pop" gives "Rock". With
  // no separator, find returns npos and substr keeps the whole string.
  if (!genres.empty()) node.Set("genre", genres.substr(0, genres.find(kGenreSeparator)));
  const AlbumEntry* album = table.AlbumOfSongId(song.id);
  const std::string cover = CoverIdOf(song, album);
  if (!cover.empty()) node.Set("coverArt", cover);
  node.Set("created", IsoTime(file.createdNs / 1'000'000));
  if (album) {
    node.Set("albumId", album->id);
    // The artist of the song's album: the song's own artist has no entry of its own.
    node.Set("artistId", album->artistId);
  }
}

std::optional<std::vector<Node>> CollectionSongs(const ApiContext& context, const Call& call,
                                                 const AlbumTable& table,
                                                 const std::vector<const Song*>& songs, std::string& error,
                                                 const std::string& element) {
  auto nodes = AnnotatedSongs(context.data, call.user, songs, element, error);
  if (!nodes) return std::nullopt;
  // Pairs each node with the song at the same index to add what the album table knows.
  for (std::size_t i = 0; i < songs.size(); ++i) AddAlbumFields((*nodes)[i], table, *songs[i]);
  return nodes;
}

std::optional<Stars> StarsOf(const ApiContext& context, const Call& call, ItemKind kind, std::string& error) {
  const auto starred = context.data.Starred(call.user, kind, error);
  if (!starred) return std::nullopt;
  Stars stars;
  // Only the time of each star is kept, so MarkStar costs one hash look-up per item.
  for (const auto& [id, note] : *starred) stars.emplace(id, note.starredMs);
  return stars;
}

void MarkStar(Node& node, const std::string& id, const Stars& stars) {
  const auto star = stars.find(id);
  // Items not in the map keep no `starred` attribute.
  if (star != stars.end()) node.Set("starred", IsoTime(star->second));
}

bool FolderOfCall(const ApiContext& context, const Call& call, std::optional<std::int64_t>& rootId,
                  front::Routed& refusal) {
  // Cleared first, so an absent parameter or a refusal leaves no folder chosen.
  rootId.reset();
  if (!call.Param("musicFolderId")) return true;
  // A malformed value gives no number and is refused as generic; an absent one returned earlier as
  // "all folders".
  const auto id = call.IntParam("musicFolderId", 0);
  if (!id) {
    refusal = context.Error(call, ApiError::kGeneric, "Invalid musicFolderId");
    return false;
  }
  const auto& folders = context.library.musicFolders();
  // musicFolderId is a 1-based position in musicFolders(): with 3 folders, 1 to 3 are valid, and 0
  // or 4 is "not found".
  if (*id < 1 || static_cast<std::size_t>(*id) > folders.size()) {
    refusal = context.Error(call, ApiError::kNotFound, "Music folder not found");
    return false;
  }
  // Position 2 gives the root id of folders[1], since the API numbering and the root ids differ.
  rootId = folders[static_cast<std::size_t>(*id - 1)].id;
  return true;
}

bool CountParam(const ApiContext& context, const Call& call, std::string_view name, std::int64_t fallback,
                std::int64_t max, std::size_t& value, front::Routed& refusal) {
  const auto given = call.IntParam(name, fallback);
  // An absent parameter gives `fallback`; a malformed or negative one is refused.
  if (!given || *given < 0) {
    refusal = context.Error(call, ApiError::kGeneric, "Invalid " + std::string(name));
    return false;
  }
  // Large values are capped, not refused: size=900 with max 500 gives 500.
  value = static_cast<std::size_t>(std::min(*given, max));
  return true;
}

}  // namespace catalog::subsonic
