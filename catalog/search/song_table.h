// The songs of the collection at one moment: an immutable snapshot built from the
// index's files, shared by the requests that read it while a newer one is being built.
//
// Files of one collection whose folded artist and title are the same are one song. Each
// file belongs to the tier its sound gives (tier.h); within a tier the best file wins
// (the higher bitrate, then the higher sample rate, then the longer, then the first
// indexed). A song shows the names of the best file of its highest tier.
//
// Collections: "" is the main one (every --music folder); a site key (such as "wy") has
// its own when folders were given to it. Songs are kept in artist, album, track order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/index/file_record.h"
#include "catalog/search/text_signature.h"
#include "catalog/search/tier.h"

namespace catalog {

using FilePtr = std::shared_ptr<const FileRecord>;

// A music folder and the collection it belongs to.
struct MusicFolder {
  std::int64_t id = 0;     // its root id in the index
  std::string path;        // absolute
  std::string collection;  // "" for the main collection, else a site key
};

// The absolute path of a file at `relativePath` inside the folder at `folderPath`.
std::string PathInFolder(std::string_view folderPath, std::string_view relativePath);

struct Song {
  std::uint64_t id = 0;              // stable while its collection, artist and title stay; below 10^18
  std::array<FilePtr, 3> originals;  // the best file of each tier, by TierIndex; null when none

  Tier BestTier() const;
  const FileRecord& BestFile() const { return *originals[TierIndex(BestTier())]; }
};

// One collection's songs in order, with their folded names laid end to end for matching:
// song k's text is text[starts[k], starts[k + 1]), "ARTIST\x1fTITLE\x1fALBUM\x1e", and
// signatures[k] is its signature.
struct CollectionSongs {
  std::vector<std::uint32_t> songs;  // indexes into SongTable::songs(), in order
  std::string text;
  std::vector<std::uint32_t> starts;
  std::vector<TextSignature> signatures;
};

class SongTable {
 public:
  // Files of other folders than `folders`, and files that are not tracks, are left out.
  // Every collection of `folders` exists, even when empty, and the main one always does.
  static std::shared_ptr<const SongTable> Build(const std::vector<FilePtr>& files,
                                                const std::vector<MusicFolder>& folders);

  const std::vector<Song>& songs() const { return songs_; }
  std::size_t fileCount() const { return files_.size(); }

  // The songs of collection `key`, or of the main collection when `key` has none.
  const CollectionSongs& CollectionFor(std::string_view key) const;

  const Song* FindSong(std::uint64_t id) const;
  // A track file of the table by its index id.
  FilePtr FindFile(std::int64_t id) const;
  // Where `file` is on disk.
  std::string FullPath(const FileRecord& file) const;

 private:
  std::vector<Song> songs_;
  std::vector<std::uint32_t> songsById_;  // indexes into songs_, by song id
  std::vector<FilePtr> files_;            // by file id
  std::map<std::string, CollectionSongs, std::less<>> collections_;
  std::map<std::int64_t, std::string> folderPaths_;  // by root id
};

}  // namespace catalog
