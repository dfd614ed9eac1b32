/*
 * Turns one album table's songs into a tree of on-disk folders. Build first makes an entry for
 * each music folder. It then files each song under the folder of its best file and creates any
 * missing ancestors through the recursive folderOf. Finally it sorts children and indexes entries
 * by id. FolderTreeCache keeps one tree and rebuilds it only when it is asked with a different
 * album table.
 */
#include "catalog/subsonic/folder_tree.h"

#include <algorithm>
#include <tuple>

#include "catalog/subsonic/collection_nodes.h"

namespace catalog::subsonic {
namespace {

std::string_view LastPiece(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // "a/b" gives "b"; "" gives "", so a music folder has an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<const FolderTree> FolderTree::Build(std::shared_ptr<const AlbumTable> table,
                                                    const std::vector<MusicFolder>& roots) {
  auto tree = std::make_shared<FolderTree>();
  tree->table_ = std::move(table);
  std::vector<FolderEntry>& folders = tree->folders_;
  // The key is the root id, '\x1f' and the path, so equal paths under different music folders stay
  // separate.
  std::unordered_map<std::string, std::uint32_t> byPlace;  // root id, '\x1f', path
  std::string key;
  // The folder `path` of `rootId`, made with the folders above it when new.
  const auto folderOf = [&](std::int64_t rootId, std::string_view path, const auto& self) -> std::uint32_t {
    key.assign(std::to_string(rootId)).append(1, '\x1f').append(path);
    const auto found = byPlace.find(key);
    if (found != byPlace.end()) return found->second;
    const auto index = static_cast<std::uint32_t>(folders.size());
    // The folder is registered before recursing, and its parent is set to itself; that
    // self-reference stays only for a folder whose path is "".
    byPlace.emplace(key, index);
    FolderEntry entry;
    entry.id = FolderId(rootId, path);
    entry.rootId = rootId;
    entry.path = path;
    entry.name = LastPiece(path);
    entry.parent = index;
    folders.push_back(std::move(entry));
    if (!path.empty()) {
      // Recursion climbs one path piece at a time until it reaches an existing folder, at the
      // latest the music folder at "".
      const std::uint32_t parent = self(rootId, FolderOfPath(path), self);
      // Indexed again instead of through a reference, because the recursive call can grow
      // `folders` and move its elements.
      folders[index].parent = parent;
      folders[parent].subfolders.push_back(index);
    }
    return index;
  };
  // Each music folder gets an entry even when no song lies in it, so Root and getMusicDirectory
  // always find it.
  for (const MusicFolder& root : roots) folderOf(root.id, "", folderOf);

  const std::vector<Song>& songs = tree->table_->songTable().songs();
  std::int64_t lastRoot = -1;
  std::string_view lastPath;
  std::uint32_t lastFolder = 0;
  for (std::uint32_t index = 0; index < songs.size(); ++index) {
    const FileRecord& file = songs[index].BestFile();
    const std::string_view path = FolderOfPath(file.relativePath());
    // Consecutive songs in the same folder reuse the last folder and skip building and hashing the
    // key. `folders` is empty only when no roots were given, which forces the first look-up.
    if (folders.empty() || file.rootId != lastRoot || path != lastPath) {
      lastFolder = folderOf(file.rootId, path, folderOf);
      lastRoot = file.rootId;
      lastPath = path;
    }
    folders[lastFolder].songs.push_back(index);
    // Times in nanoseconds are turned into milliseconds; the latest modification or creation of
    // any song's file wins.
    tree->lastModifiedMs_ =
        std::max({tree->lastModifiedMs_, file.mtimeNs / 1'000'000, file.createdNs / 1'000'000});
  }
  for (FolderEntry& entry : folders) {
    std::sort(entry.subfolders.begin(), entry.subfolders.end(),
              [&folders](std::uint32_t a, std::uint32_t b) { return folders[a].name < folders[b].name; });
    std::sort(entry.songs.begin(), entry.songs.end(), [&songs](std::uint32_t a, std::uint32_t b) {
      const FileRecord &x = songs[a].BestFile(), &y = songs[b].BestFile();
      return std::tuple(x.discNumber, x.trackNumber, x.relativePath()) <
             std::tuple(y.discNumber, y.trackNumber, y.relativePath());
    });
  }
  // byId_ is filled only after folders_ stops growing, because its keys are views into the
  // entries' id strings.
  tree->byId_.reserve(folders.size());
  for (std::uint32_t index = 0; index < folders.size(); ++index)
    tree->byId_.emplace(folders[index].id, index);
  return tree;
}

const FolderEntry* FolderTree::Find(std::string_view id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &folders_[found->second];
}

const FolderEntry* FolderTree::Root(std::int64_t rootId) const {
  // A linear scan; the music folder's entry is the one with an empty path.
  for (const FolderEntry& entry : folders_) {
    if (entry.rootId == rootId && entry.path.empty()) return &entry;
  }
  return nullptr;
}

std::shared_ptr<const FolderTree> FolderTreeCache::For(const std::shared_ptr<const AlbumTable>& table,
                                                       const std::vector<MusicFolder>& roots) {
  std::lock_guard lock(mutex_);
  // A new album table is detected by its address. Building happens under the lock, so callers
  // arriving meanwhile wait and then share the new tree. Callers still holding the old tree keep
  // it alive through their shared_ptr.
  if (!tree_ || &tree_->albums() != table.get()) tree_ = FolderTree::Build(table, roots);
  return tree_;
}

}  // namespace catalog::subsonic
