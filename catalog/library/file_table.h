// What the index holds, kept in memory by music folder and path, so that a rescan
// compares the folders with it without asking SQLite, and snapshots are built from it.
// Records are immutable and shared with the snapshots; a changed file gets a new record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

class FileTable {
 public:
  // The record of `relativePath` under root `rootId`, or null.
  FilePtr Find(std::int64_t rootId, std::string_view relativePath) const;
  void Put(FilePtr file);
  void Remove(const FileRecord& file);

  std::size_t size() const { return files_.size(); }
  // Every record, in no particular order.
  std::vector<FilePtr> All() const;

  // An id for a record that the index failed to take: negative, unique in this table.
  std::int64_t TakeUnsavedId() { return --lastUnsavedId_; }

 private:
  static std::string Key(std::int64_t rootId, std::string_view relativePath);
  std::unordered_map<std::string, FilePtr> files_;
  std::int64_t lastUnsavedId_ = 0;
};

}  // namespace catalog
