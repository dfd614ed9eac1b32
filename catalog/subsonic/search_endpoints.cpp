// search3: songs by our folding of the query (traditional and simplified Chinese, width,
// case). An empty query (or "") matches every song, for clients that copy the whole
// collection page by page. The collections are searched one after the other (the main
// collection, then each site's), or only that of `musicFolderId`. Artists and albums are
// found by their sort names with the same folding and word rules (name_match.h), in
// their sort order, each kind with its own count and offset; with `musicFolderId`, those
// with an album in that folder.
#include <algorithm>

#include "catalog/search/keyword.h"
#include "catalog/search/name_match.h"
#include "catalog/search/song_search.h"
#include "catalog/subsonic/album_plays.h"
#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/song_node.h"

namespace catalog::subsonic {
namespace {

constexpr std::int64_t kDefaultCount = 20;
constexpr std::int64_t kMaxCount = 5000;

}  // namespace

front::Routed Search3(const ApiContext& context, const Call& call) {
  auto query = call.Param("query");
  if (!query) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: query");
  if (*query == "\"\"") query->clear();  // what some clients send for an empty query
  const auto songCount = call.IntParam("songCount", kDefaultCount);
  const auto songOffset = call.IntParam("songOffset", 0);
  const auto folderId = call.IntParam("musicFolderId", 0);
  front::Routed refusal;
  std::size_t artistCount = 0, artistOffset = 0, albumCount = 0, albumOffset = 0;
  if (!CountParam(context, call, "artistCount", kDefaultCount, kMaxCount, artistCount, refusal) ||
      !CountParam(context, call, "artistOffset", 0, INT64_MAX, artistOffset, refusal) ||
      !CountParam(context, call, "albumCount", kDefaultCount, kMaxCount, albumCount, refusal) ||
      !CountParam(context, call, "albumOffset", 0, INT64_MAX, albumOffset, refusal)) {
    return refusal;
  }
  if (!songCount || *songCount < 0 || !songOffset || *songOffset < 0 || !folderId) {
    return context.Error(call, ApiError::kGeneric, "Invalid songCount, songOffset or musicFolderId");
  }

  std::vector<std::string> collections;
  for (const ApiFolder& folder : context.settings.folders) {
    if (*folderId != 0 && folder.id != *folderId) continue;
    if (std::find(collections.begin(), collections.end(), folder.collection) == collections.end()) {
      collections.push_back(folder.collection);
    }
  }
  if (*folderId != 0 && collections.empty())
    return context.Error(call, ApiError::kNotFound, "Music folder not found");

  std::optional<std::int64_t> rootId;
  if (*folderId != 0 && !FolderOfCall(context, call, rootId, refusal)) return refusal;

  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  const std::shared_ptr<const SongTable> songs = table->songTablePtr();
  const Keyword keyword = ParseKeyword(*query);
  std::string error;
  const auto artistStars = StarsOf(context, call, ItemKind::kArtist, error);
  const auto albumStars = artistStars ? StarsOf(context, call, ItemKind::kAlbum, error) : std::nullopt;
  const auto plays = albumStars ? AlbumPlaysOf(context.data, call.user, *table, error) : std::nullopt;
  if (!plays) return context.DataError(call, error);
  std::vector<Node> artistNodes, albumNodes;
  for (const ArtistEntry& artist : table->artists()) {
    if (artistNodes.size() == artistCount) break;
    if (rootId && std::none_of(artist.albums.begin(), artist.albums.end(), [&](std::uint32_t index) {
          return table->albums()[index].rootId == *rootId;
        })) {
      continue;
    }
    if (!NameMatches(artist.sortName, keyword)) continue;
    if (artistOffset > 0) {
      --artistOffset;
      continue;
    }
    artistNodes.push_back(ArtistNode(*table, artist));
    MarkStar(artistNodes.back(), artist.id, *artistStars);
  }
  for (const AlbumEntry& album : table->albums()) {
    if (albumNodes.size() == albumCount) break;
    if ((rootId && album.rootId != *rootId) || !NameMatches(album.sortName, keyword)) continue;
    if (albumOffset > 0) {
      --albumOffset;
      continue;
    }
    albumNodes.push_back(AlbumNode(album));
    MarkStar(albumNodes.back(), album.id, *albumStars);
    MarkPlays(albumNodes.back(), album, *plays);
  }

  std::size_t skip = static_cast<std::size_t>(*songOffset);
  std::size_t left = static_cast<std::size_t>(std::min(*songCount, kMaxCount));
  std::vector<const Song*> found;
  for (const std::string& collection : collections) {
    const SearchPage page = SearchSongs(*songs, collection, *query, skip, left);
    skip -= std::min(skip, page.matchCount);
    left -= page.songs.size();
    found.insert(found.end(), page.songs.begin(), page.songs.end());
  }
  auto nodes = CollectionSongs(context, call, *table, found, error);
  if (!nodes) return context.DataError(call, error);
  Node result("searchResult3");
  result.List("artist") = std::move(artistNodes);
  result.List("album") = std::move(albumNodes);
  result.List("song") = std::move(*nodes);
  return context.Ok(call, std::move(result));
}

}  // namespace catalog::subsonic
