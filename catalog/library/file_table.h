// What the index holds, kept in memory by music folder and path, so that a rescan
// compares the folders with it without asking SQLite, and snapshots are built from it.
// Records are immutable and shared with the snapshots; a changed file gets a new record.
//
// A cue sheet's tracks share the sheet's path and are told apart by their place in it.
// The table knows which images cue tracks lie in: an image is listed through its tracks,
// not again as a song of its own (Listed()).
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

class FileTable {
 public:
  // The record of `relativePath` under root `rootId` (of the track at `cueTrack` of a
  // cue sheet), or null.
  FilePtr Find(std::int64_t rootId, std::string_view relativePath, int cueTrack = 0) const;
  // Every record of the cue sheet at `relativePath`: its tracks in sheet order, or the one
  // record of a sheet that gave none; empty when the table has none.
  std::vector<FilePtr> FindSheet(std::int64_t rootId, std::string_view relativePath) const;
  // Adds `file`, or puts it in the place of the record of its folder, path and cue track.
  void Put(FilePtr file);
  void Remove(const FileRecord& file);

  std::size_t size() const { return files_.size(); }
  // Every record, in no particular order.
  std::vector<FilePtr> All() const;
  // Every record but the images that cue tracks lie in: what the collection lists.
  std::vector<FilePtr> Listed() const;

 private:
  // The path is a view into the record that the entry holds.
  struct Key {
    std::int64_t rootId;
    std::string_view path;
    int cueTrack;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.path) ^
             static_cast<std::size_t>(key.rootId) * 0x9E3779B97F4A7C15ull ^
             static_cast<std::size_t>(key.cueTrack);
    }
  };
  static Key KeyOf(const FileRecord& file) { return {file.rootId, file.relativePath(), file.cueTrack()}; }
  // How many cue tracks lie in an image, and a record that holds the text its key views.
  struct Claims {
    int count = 0;
    FilePtr holder;
  };
  // Counts `file` in (+1) or out (-1) of the claims on its image, when it is a cue track.
  void Claim(const FilePtr& file, int change);

  std::unordered_map<Key, FilePtr, KeyHash> files_;
  std::unordered_map<Key, Claims, KeyHash> claims_;  // by image (cueTrack 0)
};

}  // namespace catalog
