// getIndexes and getMusicDirectory: the music folders as folders on disk (folder_tree.h).
// getIndexes lists the top folders of the music folders (or of one, musicFolderId) under
// their index letters ("The" and "A" ignored) and the songs lying at the top as children;
// with ifModifiedSince at or after its lastModified, no index (nothing changed).
// getMusicDirectory lists one folder by its id: its subfolders by name, then its songs by
// disc, track and file name.
#include <algorithm>
#include <map>

#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/folder_tree.h"
#include "catalog/subsonic/song_node.h"
#include "catalog/text/fold.h"

namespace catalog::subsonic {
namespace {

// Sent to clients as ignoredArticles in every getIndexes answer.
constexpr const char* kIgnoredArticles = "The A";

std::optional<std::vector<Node>> SongChildren(const ApiContext& context, const Call& call,
                                              const AlbumTable& table,
                                              const std::vector<std::uint32_t>& indexes, std::string& error) {
  std::vector<const Song*> songs;
  songs.reserve(indexes.size());
  // The indexes point into the song table of `table`, so the caller must pass the album table that
  // the folder tree was built from.
  for (const std::uint32_t index : indexes) songs.push_back(&table.songTable().songs()[index]);
  auto nodes = AnnotatedSongs(context.data, call.user, songs, "child", error);
  if (!nodes) return std::nullopt;
  for (std::size_t i = 0; i < songs.size(); ++i) AddAlbumFields((*nodes)[i], table, *songs[i]);
  return nodes;
}

}  // namespace

front::Routed GetIndexes(const ApiContext& context, const Call& call) {
  std::optional<std::int64_t> rootId;
  front::Routed refusal;
  if (!FolderOfCall(context, call, rootId, refusal)) return refusal;
  // An absent ifModifiedSince defaults to 0, which never takes the early return below.
  const auto since = call.IntParam("ifModifiedSince", 0);
  if (!since) return context.Error(call, ApiError::kGeneric, "Invalid ifModifiedSince");
  const auto tree = context.folderTrees.For(context.library.Albums(), context.library.musicFolders());
  const std::vector<FolderEntry>& folders = tree->folders();

  Node indexes("indexes");
  indexes.Set("lastModified", tree->lastModifiedMs()).Set("ignoredArticles", kIgnoredArticles);
  // With lastModified 1000 and ifModifiedSince 1000, the answer carries only lastModified and
  // ignoredArticles. With ifModifiedSince 999 the full index follows.
  if (*since > 0 && tree->lastModifiedMs() <= *since) return context.Ok(call, std::move(indexes));

  // Index letter, then sort name: the top folders.
  std::map<std::string, std::map<std::string, Node>> byLetter;
  std::vector<std::uint32_t> topSongs;
  for (const MusicFolder& root : context.library.musicFolders()) {
    // With musicFolderId given, only that music folder's top folders and songs are listed.
    if (rootId && root.id != *rootId) continue;
    const FolderEntry* top = tree->Root(root.id);
    if (!top) continue;
    for (const std::uint32_t index : top->subfolders) {
      const FolderEntry& folder = folders[index];
      const std::string sortName(SortName(FoldForSearch(folder.name)));
      // The key is the sort name, display name and id, joined by '\x1f'. It orders entries by sort
      // name, then name, and keeps folders that share a sort name distinct, because emplace never
      // replaces an existing key.
      byLetter[IndexLetter(sortName)].emplace(sortName + '\x1f' + folder.name + '\x1f' + folder.id,
                                              Node("artist").Set("id", folder.id).Set("name", folder.name));
    }
    // Songs lying directly in a music folder become children of the index, appended root after
    // root.
    topSongs.insert(topSongs.end(), top->songs.begin(), top->songs.end());
  }
  std::vector<Node>& list = indexes.List("index");
  for (auto& [letter, entries] : byLetter) {
    Node index("index");
    index.Set("name", letter);
    std::vector<Node>& artists = index.List("artist");
    for (auto& [key, node] : entries) artists.push_back(std::move(node));
    list.push_back(std::move(index));
  }
  std::string error;
  // Uses the tree's own album table, not the library's latest, so the song indexes match the table
  // the tree was built from.
  auto children = SongChildren(context, call, tree->albums(), topSongs, error);
  if (!children) return context.DataError(call, error);
  indexes.List("child") = std::move(*children);
  return context.Ok(call, std::move(indexes));
}

front::Routed GetMusicDirectory(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const std::vector<MusicFolder>& roots = context.library.musicFolders();
  const auto tree = context.folderTrees.For(context.library.Albums(), roots);
  // Unknown ids, including ids from an older tree whose folder is gone, give "Directory not
  // found".
  const FolderEntry* folder = tree->Find(*id);
  if (!folder) return context.Error(call, ApiError::kNotFound, "Directory not found");

  Node directory("directory");
  directory.Set("id", folder->id);
  std::string name = folder->name;
  if (folder->path.empty()) {
    // A music folder: named as getMusicFolders names it.
    for (std::size_t i = 0; i < roots.size() && i < context.settings.folders.size(); ++i) {
      if (roots[i].id == folder->rootId) name = context.settings.folders[i].name;
    }
  } else {
    // Only subfolders get a parent; a music folder's parent index points at itself and is not
    // sent.
    directory.Set("parent", tree->folders()[folder->parent].id);
  }
  directory.Set("name", name);
  std::vector<Node>& children = directory.List("child");
  // Subfolders come first, already sorted by name in the tree, and songs follow in disc, track and
  // path order.
  for (const std::uint32_t index : folder->subfolders) {
    const FolderEntry& sub = tree->folders()[index];
    children.push_back(
        Node("child").Set("id", sub.id).Set("parent", folder->id).Set("isDir", true).Set("title", sub.name));
  }
  std::string error;
  auto songs = SongChildren(context, call, tree->albums(), folder->songs, error);
  if (!songs) return context.DataError(call, error);
  for (Node& song : *songs) children.push_back(std::move(song));
  return context.Ok(call, std::move(directory));
}

}  // namespace catalog::subsonic
