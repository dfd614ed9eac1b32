// search3: songs by our folding of the query (traditional and simplified Chinese, width,
// case). An empty query (or "") matches every song, for clients that copy the whole
// collection page by page. The collections are searched one after the other (the main
// collection, then each site's), or only that of `musicFolderId`. Artists and albums
// are not listed yet: their lists are empty.
#include <algorithm>

#include "catalog/search/song_search.h"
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
  for (const char* name : {"artistCount", "artistOffset", "albumCount", "albumOffset"}) {
    const auto value = call.IntParam(name, 0);
    if (!value || *value < 0) return context.Error(call, ApiError::kGeneric, std::string("Invalid ") + name);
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

  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  std::size_t skip = static_cast<std::size_t>(*songOffset);
  std::size_t left = static_cast<std::size_t>(std::min(*songCount, kMaxCount));
  std::vector<const Song*> found;
  for (const std::string& collection : collections) {
    const SearchPage page = SearchSongs(*songs, collection, *query, skip, left);
    skip -= std::min(skip, page.matchCount);
    left -= page.songs.size();
    found.insert(found.end(), page.songs.begin(), page.songs.end());
  }
  std::string error;
  auto nodes = AnnotatedSongs(context.data, call.user, found, "song", error);
  if (!nodes) return context.DataError(call, error);
  Node result("searchResult3");
  result.List("song") = std::move(*nodes);
  return context.Ok(call, std::move(result));
}

}  // namespace catalog::subsonic
