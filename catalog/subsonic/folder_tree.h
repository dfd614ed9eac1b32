// The music folders as folders on disk, for folder browsing (getIndexes,
// getMusicDirectory): built once from one album table's songs, then read by any number of
// threads. A song lies in the folder of its best file; a folder is known when a song lies
// in it or below it, and each music folder always is.
//
// A folder's id is FolderId (collection_nodes.h) of its music folder and path.
// FolderTreeCache keeps the tree of the latest album table, so that browsing costs what
// its answer holds, not a pass over the collection (it keeps that album table, and its
// songs, until a newer one is asked for).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/search/album_table.h"

namespace catalog::subsonic {

struct FolderEntry {
  std::string id;  // "fo-…"
  std::int64_t rootId = 0;
  std::string path;                       // under the music folder; "" for the music folder itself
  std::string name;                       // the last piece of the path; "" for a music folder
  std::uint32_t parent = 0;               // index of the folder above; itself for a music folder
  std::vector<std::uint32_t> subfolders;  // indexes into FolderTree::folders(), by name
  std::vector<std::uint32_t> songs;       // indexes into SongTable::songs(), by disc, track, file name
};

class FolderTree {
 public:
  static std::shared_ptr<const FolderTree> Build(std::shared_ptr<const AlbumTable> table,
                                                 const std::vector<MusicFolder>& roots);

  const AlbumTable& albums() const { return *table_; }
  const std::vector<FolderEntry>& folders() const { return folders_; }
  const FolderEntry* Find(std::string_view id) const;
  const FolderEntry* Root(std::int64_t rootId) const;
  // The latest change or arrival of a file, in milliseconds since 1970.
  std::int64_t lastModifiedMs() const { return lastModifiedMs_; }

 private:
  std::shared_ptr<const AlbumTable> table_;
  std::vector<FolderEntry> folders_;
  std::unordered_map<std::string_view, std::uint32_t> byId_;  // views into folders_' ids
  std::int64_t lastModifiedMs_ = 0;
};

// The tree of the latest album table asked for, built by the first call that asks with a
// new one (others wait for it). Thread-safe.
class FolderTreeCache {
 public:
  std::shared_ptr<const FolderTree> For(const std::shared_ptr<const AlbumTable>& table,
                                        const std::vector<MusicFolder>& roots);

 private:
  std::mutex mutex_;
  std::shared_ptr<const FolderTree> tree_;
};

}  // namespace catalog::subsonic
