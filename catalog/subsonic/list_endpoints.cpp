// getAlbumList2, getRandomSongs, getSongsByGenre: albums and songs in the orders that
// clients' home screens ask for (album_table.h), optionally of one music folder.
//
// getAlbumList2 types: random, newest, alphabeticalByName, alphabeticalByArtist, byYear
// (fromYear and toYear; a descending range lists newest first), byGenre (genre), and
// those made from the asking user's plays, stars and ratings (frequent, recent, starred,
// highest: user_album_lists.h). Albums carry the user's star. Sizes are at most 500, as
// the API allows.
#include <random>

#include "catalog/subsonic/album_plays.h"
#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/user_album_lists.h"

namespace catalog::subsonic {
namespace {

// The largest page that size or count can ask for; larger values are capped, not refused.
constexpr std::int64_t kMaxListSize = 500;

std::uint64_t FreshSeed() {
  std::random_device device;
  // Two draws are combined into 64 bits, so each random list gets a seed of its own.
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

front::Routed SongsAnswer(const ApiContext& context, const Call& call, const AlbumTable& table,
                          const std::string& name, const std::vector<const Song*>& songs) {
  std::string error;
  auto nodes = CollectionSongs(context, call, table, songs, error);
  if (!nodes) return context.DataError(call, error);
  Node list(name);
  list.List("song") = std::move(*nodes);
  return context.Ok(call, std::move(list));
}

}  // namespace

front::Routed GetAlbumList2(const ApiContext& context, const Call& call) {
  const auto type = call.Param("type");
  if (!type) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: type");
  front::Routed refusal;
  AlbumQuery query;
  // size defaults to 10, capped at 500; offset defaults to 0 with no cap; a refusal from any of
  // the three checks is returned as is.
  if (!CountParam(context, call, "size", 10, kMaxListSize, query.count, refusal) ||
      !CountParam(context, call, "offset", 0, INT64_MAX, query.offset, refusal) ||
      !FolderOfCall(context, call, query.rootId, refusal)) {
    return refusal;
  }
  // Held for the whole answer, so the album and song pointers taken from it stay valid.
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  // The user's plays: what every album listed carries, and what two of the lists order by.
  std::string error;
  const auto plays = AlbumPlaysOf(context.data, call.user, *table, error);
  if (!plays) return context.DataError(call, error);
  std::vector<const AlbumEntry*> albums;
  if (*type == "random") {
    // Random lists ignore offset; each call draws a fresh seed.
    albums = table->RandomAlbums(query.count, FreshSeed(), query.rootId);
  } else if (const auto userList = UserAlbumListOf(*type)) {
    // The user's lists apply offset and count themselves, from the user's data and the plays
    // already read.
    auto page = UserAlbums(context.data, call.user, *table, *userList, *plays, query.rootId, query.offset,
                           query.count, error);
    if (!page) return context.DataError(call, error);
    albums = std::move(*page);
  } else {
    if (*type == "newest") {
      query.order = AlbumOrder::kNewest;
    } else if (*type == "alphabeticalByName") {
      query.order = AlbumOrder::kByName;
    } else if (*type == "alphabeticalByArtist") {
      query.order = AlbumOrder::kByArtist;
    } else if (*type == "byYear") {
      query.order = AlbumOrder::kByYear;
      const auto from = call.Param("fromYear"), to = call.Param("toYear");
      if (!from || !to) {
        return context.Error(call, ApiError::kMissingParameter,
                             "Required parameter is missing: fromYear, toYear");
      }
      const auto fromYear = WholeNumber(*from), toYear = WholeNumber(*to);
      // Years are bounded to 0 through 99999 before narrowing to int.
      if (!fromYear || !toYear || *fromYear < 0 || *toYear < 0 || *fromYear > 99999 || *toYear > 99999) {
        return context.Error(call, ApiError::kGeneric, "Invalid fromYear or toYear");
      }
      query.fromYear = static_cast<int>(*fromYear);
      query.toYear = static_cast<int>(*toYear);
    } else if (*type == "byGenre") {
      query.order = AlbumOrder::kByGenre;
      const auto genre = call.Param("genre");
      if (!genre)
        return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: genre");
      query.genre = *genre;
    } else {
      return context.Error(call, ApiError::kGeneric, "Unknown list type: " + *type);
    }
    // All table-ordered types share one query and differ only in order, years or genre.
    albums = table->AlbumList(query);
  }
  // Stars are read once for the whole page.
  const auto stars = StarsOf(context, call, ItemKind::kAlbum, error);
  if (!stars) return context.DataError(call, error);
  Node list("albumList2");
  std::vector<Node>& nodes = list.List("album");
  nodes.reserve(albums.size());
  for (const AlbumEntry* album : albums) {
    nodes.push_back(AlbumNode(*album));
    MarkStar(nodes.back(), album->id, *stars);
    MarkPlays(nodes.back(), *album, *plays);
  }
  return context.Ok(call, std::move(list));
}

front::Routed GetRandomSongs(const ApiContext& context, const Call& call) {
  front::Routed refusal;
  std::size_t size = 0;
  SongFilter filter;
  if (!CountParam(context, call, "size", 10, kMaxListSize, size, refusal) ||
      !FolderOfCall(context, call, filter.rootId, refusal)) {
    return refusal;
  }
  // Absent years default to 0.
  const auto fromYear = call.IntParam("fromYear", 0), toYear = call.IntParam("toYear", 0);
  if (!fromYear || !toYear || *fromYear < 0 || *toYear < 0 || *fromYear > 99999 || *toYear > 99999) {
    return context.Error(call, ApiError::kGeneric, "Invalid fromYear or toYear");
  }
  filter.fromYear = static_cast<int>(*fromYear);
  filter.toYear = static_cast<int>(*toYear);
  // An absent genre gives an empty string.
  filter.genre = call.Param("genre").value_or("");
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  // The table's songs go straight to SongsAnswer, which adds each song's album fields.
  return SongsAnswer(context, call, *table, "randomSongs", table->RandomSongs(size, filter, FreshSeed()));
}

front::Routed GetSongsByGenre(const ApiContext& context, const Call& call) {
  const auto genre = call.Param("genre");
  if (!genre) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: genre");
  front::Routed refusal;
  std::size_t count = 0, offset = 0;
  std::optional<std::int64_t> rootId;
  if (!CountParam(context, call, "count", 10, kMaxListSize, count, refusal) ||
      !CountParam(context, call, "offset", 0, INT64_MAX, offset, refusal) ||
      !FolderOfCall(context, call, rootId, refusal)) {
    return refusal;
  }
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  std::vector<const Song*> page;
  // An unknown genre gives an empty list, not an error.
  if (const GenreEntry* entry = table->FindGenre(*genre)) {
    const std::vector<Song>& songs = table->songTable().songs();
    for (const std::uint32_t index : entry->songs) {
      // Checked first, so count=0 gives an empty page at once.
      if (page.size() == count) break;
      // The folder filter runs before the offset, so offset counts only songs of the chosen
      // folder: with offset 2 and count 3, matching songs 3 through 5 are listed.
      if (rootId && songs[index].BestFile().rootId != *rootId) continue;
      if (offset > 0) {
        --offset;
        continue;
      }
      page.push_back(&songs[index]);
    }
  }
  return SongsAnswer(context, call, *table, "songsByGenre", page);
}

}  // namespace catalog::subsonic
