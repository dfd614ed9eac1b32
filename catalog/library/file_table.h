// What the index holds, kept in memory by music folder and path, so that a rescan
// compares the folders with it without asking SQLite, and snapshots are built from it.
// Records are immutable and shared with the snapshots; a changed file gets a new record.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

class FileTable {
 public:
  // The record of `relativePath` under root `rootId`, or null.
  FilePtr Find(std::int64_t rootId, std::string_view relativePath) const;
  // Adds `file`, or puts it in the place of the record of its folder and path.
  void Put(FilePtr file);
  void Remove(const FileRecord& file);

  std::size_t size() const { return files_.size(); }
  // Every record, in no particular order.
  std::vector<FilePtr> All() const;

 private:
  // The path is a view into the record that the entry holds.
  struct Key {
    std::int64_t rootId;
    std::string_view path;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.path) ^
             static_cast<std::size_t>(key.rootId) * 0x9E3779B97F4A7C15ull;
    }
  };
  std::unordered_map<Key, FilePtr, KeyHash> files_;
};

}  // namespace catalog
