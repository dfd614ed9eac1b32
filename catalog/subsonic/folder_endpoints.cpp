// getIndexes and getMusicDirectory: the music folders as folders on disk. getIndexes
// lists the top folders of the music folders (or of one, musicFolderId) under their
// index letters ("The" and "A" ignored) and the songs lying at the top as children;
// getMusicDirectory lists one folder by its id (collection_nodes.h): its subfolders by
// name, then its songs by disc, track and file name. A song is listed in the folder of
// its best file. Folders are found from the songs' paths, so a folder that holds no song
// (at any depth) is not listed.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/song_node.h"
#include "catalog/text/fold.h"

namespace catalog::subsonic {
namespace {

constexpr const char* kIgnoredArticles = "The A";

// What a folder holds. Its views point into the song table, which must outlive it.
struct FolderView {
  std::int64_t rootId = 0;
  std::string path;  // under the music folder; "" for the music folder itself
  std::set<std::string_view> subfolders;
  std::vector<const Song*> songs;
  std::int64_t newestMs = 0;  // the latest change or arrival of a file below it
};

std::string_view LastPiece(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What lies in the folder `path` of the music folder `rootId`. The songs of one folder
// mostly come one after another, so a folder seen just before is not looked up again.
FolderView ListFolder(const SongTable& table, std::int64_t rootId, std::string path) {
  FolderView view;
  view.rootId = rootId;
  view.path = std::move(path);
  const std::string prefix = view.path.empty() ? std::string() : view.path + "/";
  std::optional<std::string_view> lastFolder;
  for (const Song& song : table.songs()) {
    const FileRecord& file = song.BestFile();
    if (file.rootId != rootId) continue;
    const std::string_view folder = FolderOfPath(file.relativePath());
    if (folder == view.path) {
      view.songs.push_back(&song);
    } else if (folder.starts_with(prefix)) {
      if (folder != lastFolder) {
        const std::string_view below = folder.substr(prefix.size());
        view.subfolders.insert(below.substr(0, below.find('/')));
        lastFolder = folder;
      }
    } else {
      continue;
    }
    // A file changed, or one new to the collection whatever its time.
    view.newestMs = std::max({view.newestMs, file.mtimeNs / 1'000'000, file.createdNs / 1'000'000});
  }
  std::sort(view.songs.begin(), view.songs.end(), [](const Song* a, const Song* b) {
    const FileRecord &x = a->BestFile(), &y = b->BestFile();
    return std::tuple(x.discNumber, x.trackNumber, x.relativePath()) <
           std::tuple(y.discNumber, y.trackNumber, y.relativePath());
  });
  return view;
}

// The music folder and path of the folder id `id`; nothing when no song lies in or below
// it. Each folder is hashed once.
std::optional<std::pair<std::int64_t, std::string>> FindFolder(const SongTable& table,
                                                               const std::vector<MusicFolder>& roots,
                                                               std::string_view id) {
  for (const MusicFolder& root : roots) {
    if (FolderId(root.id, "") == id) return std::pair(root.id, std::string());
  }
  std::set<std::pair<std::int64_t, std::string_view>> checked;
  std::pair<std::int64_t, std::string_view> last{-1, {}};
  for (const Song& song : table.songs()) {
    const FileRecord& file = song.BestFile();
    const std::pair<std::int64_t, std::string_view> place{file.rootId, FolderOfPath(file.relativePath())};
    if (place == last) continue;
    last = place;
    for (std::string_view folder = place.second; !folder.empty(); folder = FolderOfPath(folder)) {
      if (!checked.emplace(file.rootId, folder).second) break;
      if (FolderId(file.rootId, folder) == id) return std::pair(file.rootId, std::string(folder));
    }
  }
  return std::nullopt;
}

Node FolderChild(const std::string& parentId, std::int64_t rootId, const std::string& path,
                 const std::string& name) {
  return Node("child")
      .Set("id", FolderId(rootId, path))
      .Set("parent", parentId)
      .Set("isDir", true)
      .Set("title", name);
}

std::optional<std::vector<Node>> SongChildren(const ApiContext& context, const Call& call,
                                              const AlbumTable& table, const std::vector<const Song*>& songs,
                                              std::string& error) {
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
  const auto since = call.IntParam("ifModifiedSince", 0);
  if (!since) return context.Error(call, ApiError::kGeneric, "Invalid ifModifiedSince");
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();

  // Index letter, then sort name: the top folders.
  std::map<std::string, std::map<std::string, Node>> byLetter;
  std::vector<const Song*> topSongs;
  std::int64_t newestMs = 0;
  for (const MusicFolder& root : context.library.musicFolders()) {
    if (rootId && root.id != *rootId) continue;
    FolderView view = ListFolder(table->songTable(), root.id, "");
    newestMs = std::max(newestMs, view.newestMs);
    for (const std::string_view name : view.subfolders) {
      const std::string folded = FoldForSearch(name);
      const std::string sortName(SortName(folded));
      byLetter[IndexLetter(sortName)].emplace(
          sortName + '\x1f' + std::string(name) + '\x1f' + std::to_string(root.id),
          Node("artist").Set("id", FolderId(root.id, name)).Set("name", name));
    }
    topSongs.insert(topSongs.end(), view.songs.begin(), view.songs.end());
  }
  Node indexes("indexes");
  indexes.Set("lastModified", newestMs).Set("ignoredArticles", kIgnoredArticles);
  if (*since > 0 && newestMs <= *since) return context.Ok(call, std::move(indexes));  // nothing new
  std::vector<Node>& list = indexes.List("index");
  for (auto& [letter, folders] : byLetter) {
    Node index("index");
    index.Set("name", letter);
    std::vector<Node>& artists = index.List("artist");
    for (auto& [key, node] : folders) artists.push_back(std::move(node));
    list.push_back(std::move(index));
  }
  std::string error;
  auto children = SongChildren(context, call, *table, topSongs, error);
  if (!children) return context.DataError(call, error);
  indexes.List("child") = std::move(*children);
  return context.Ok(call, std::move(indexes));
}

front::Routed GetMusicDirectory(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  const std::vector<MusicFolder>& roots = context.library.musicFolders();
  const auto found = FindFolder(table->songTable(), roots, *id);
  if (!found) return context.Error(call, ApiError::kNotFound, "Directory not found");
  const auto& [rootId, path] = *found;
  const FolderView view = ListFolder(table->songTable(), rootId, path);

  Node directory("directory");
  directory.Set("id", *id);
  if (!path.empty()) directory.Set("parent", FolderId(rootId, FolderOfPath(path)));
  std::string name(LastPiece(path));
  if (path.empty()) {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (roots[i].id == rootId && i < context.settings.folders.size())
        name = context.settings.folders[i].name;
    }
  }
  directory.Set("name", name);
  std::vector<Node>& children = directory.List("child");
  for (const std::string_view folder : view.subfolders) {
    const std::string name(folder);
    children.push_back(FolderChild(*id, rootId, path.empty() ? name : path + "/" + name, name));
  }
  std::string error;
  auto songs = SongChildren(context, call, *table, view.songs, error);
  if (!songs) return context.DataError(call, error);
  for (Node& song : *songs) children.push_back(std::move(song));
  return context.Ok(call, std::move(directory));
}

}  // namespace catalog::subsonic
