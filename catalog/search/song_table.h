// The songs of the collection at one moment: an immutable snapshot built from the
// index's files, shared by the requests that read it while a newer one is being built.
//
// A song is one recording. Files of one collection are one song only when their folded
// artist, title and album agree (the album from the tags, else the folder the file lies
// in) and their lengths differ by at most kSameRecordingMs; every other file is a song
// of its own. Among files of the same names, ordered by length, each song takes the
// shortest file left and every file within kSameRecordingMs of it. Each file belongs to
// the tier its sound gives (tier.h); within a tier the best file wins (an MP3 over
// another lossy format, then the higher bitrate, then the higher sample rate, then the longer, then the first
// indexed), so a song's tiers always come from one recording. A song shows the names of the best file of its
// highest tier.
//
// Song ids depend only on the collection, the folded names and, for the second and
// later recordings of the same names, their place in length order: they stay across
// rescans and restarts, and two recordings that agree on every name still differ.
//
// Collections: "" is the main one (every --music folder); a site key (such as "wy") has
// its own when folders were given to it. Songs are kept in order of folded artist,
// album, disc, track and title.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/index/file_record.h"
#include "catalog/search/tier.h"
#include "catalog/search/word_index.h"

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

// Files of one recording differ in length by at most this much.
inline constexpr int kSameRecordingMs = 2000;

struct Song {
  std::uint64_t id = 0;              // stable while its collection, names and recording stay; below 10^18
  std::array<FilePtr, 3> originals;  // the best file of each tier, by TierIndex; null when none

  Tier BestTier() const;
  const FileRecord& BestFile() const { return *originals[TierIndex(BestTier())]; }
};

// One collection's songs in order, with their folded names laid end to end for matching:
// song k's text is text[starts[k], starts[k + 1]), "ARTIST\x1fTITLE\x1fALBUM\x1e",
// fields[k] says where its title and album begin; `words` lists the songs by what their
// names hold.
struct CollectionSongs {
  std::vector<std::uint32_t> songs;  // indexes into SongTable::songs(), in order
  std::string text;
  std::vector<std::uint32_t> starts;  // one more than songs: the last is text.size()
  std::vector<SongFields> fields;
  WordIndex words;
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
  // Where `relativePath` (such as a cue track's image) is in the music folder of `file`.
  std::string FullPath(const FileRecord& file, std::string_view relativePath) const;
  // The music folder of `file`; empty when the table knows none.
  std::string_view FolderPath(const FileRecord& file) const;

 private:
  std::vector<Song> songs_;
  std::vector<std::uint32_t> songsById_;  // indexes into songs_, by song id
  std::vector<FilePtr> files_;            // by file id
  std::map<std::string, CollectionSongs, std::less<>> collections_;
  std::map<std::int64_t, std::string> folderPaths_;  // by root id
};

}  // namespace catalog
