// The collection as the API describes it to browsing clients: albums (AlbumID3), artists
// (ArtistID3), and what a song carries of its album (albumId, artistId, coverArt, year,
// genre, created, and `parent`: its folder, as folder browsing names it). Also what the
// browsing endpoints share: the music folder a call asks for, page sizes, and folder ids.
//
// A folder's id is "fo-" and 16 hex digits of a stable hash of its music folder's root id
// and its path under it ("" for the music folder itself), so it stays while the folder
// does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalog/search/album_table.h"
#include "catalog/subsonic/endpoints.h"

namespace catalog::subsonic {

// The folder id of `path` (under the music folder of root id `rootId`).
std::string FolderId(std::int64_t rootId, std::string_view path);
// The folder of a file's relative path ("" at the top).
std::string_view FolderOfPath(std::string_view relativePath);

// The cover id of a song: its own (its id) when it embeds a picture or its folder holds a
// cover file, else its album's when the album has one; empty when none.
std::string SongCoverId(const AlbumTable& table, const Song& song);

Node AlbumNode(const AlbumEntry& album, const std::string& element = "album");
Node ArtistNode(const AlbumTable& table, const ArtistEntry& artist, const std::string& element = "artist");
// Adds to a song's node (song_node.h) what the album table knows of it.
void AddAlbumFields(Node& node, const AlbumTable& table, const Song& song);

// The songs' nodes as AnnotatedSongs gives them (elements named `element`), with their
// album fields.
std::optional<std::vector<Node>> CollectionSongs(const ApiContext& context, const Call& call,
                                                 const AlbumTable& table,
                                                 const std::vector<const Song*>& songs, std::string& error,
                                                 const std::string& element = "song");

// When `call`'s user starred each album or artist (`kind`) they starred, by its id; read
// once per answer (a user stars few), so that long lists cost one look-up per item.
using Stars = std::unordered_map<std::string, std::int64_t>;
std::optional<Stars> StarsOf(const ApiContext& context, const Call& call, ItemKind kind, std::string& error);
// Sets `starred` on the node of the item `id` when `stars` holds it.
void MarkStar(Node& node, const std::string& id, const Stars& stars);

// The music folder that `call` asks for with musicFolderId: its root id, or none when the
// call names no folder. False (with `refusal` set to the answer) when the parameter is
// malformed or names no folder.
bool FolderOfCall(const ApiContext& context, const Call& call, std::optional<std::int64_t>& rootId,
                  front::Routed& refusal);

// A count parameter `name`: `fallback` when absent, at most `max`; false (with `refusal`)
// when malformed or negative.
bool CountParam(const ApiContext& context, const Call& call, std::string_view name, std::int64_t fallback,
                std::int64_t max, std::size_t& value, front::Routed& refusal);

}  // namespace catalog::subsonic
