// The disk cache of made tiers: one complete file (an MP3, or the FLAC cut of a cue
// track) per key in one folder, the least
// recently used going first when the cache grows past its size. A file is in the cache
// only once it is complete: it is written under a temporary name, flushed to the disk and
// renamed in.
//
// The cache touches only names of its own exact form: KEY.mp3 or KEY.flac for a complete
// file and KEY.part-PID-N while one is made (KEY: 16 lowercase hex digits). Anything else in its
// folder is neither counted nor removed. A folder that is a music folder, lies inside one
// or holds one is refused.
//
// Its size counts the complete files and the announced lengths of the files being made;
// a file counts until it is really removed. Each removal to make room is logged.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

class TierCache {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  TierCache(std::string folder, std::uint64_t capacityBytes, LogSink log = nullptr);

  // Makes the folder when missing, counts the complete files in it, removes what is left
  // of files that were being made by a service no longer running, and trims the cache to
  // its size. False (with `error`) when the folder cannot be made, or is, lies inside or
  // holds one of `musicFolders` (which exist).
  bool Open(const std::vector<std::string>& musicFolders, std::string& error);

  // The complete file of `key`, marked as just used; nothing when there is none.
  std::optional<std::string> Find(const std::string& key);

  // A new temporary file name for `key`, in the cache folder.
  std::string TemporaryPath(const std::string& key);

  // Counts `bytes` for the file being made at `temporary` (its announced length), making
  // room for it. Release forgets it (the making failed).
  void Reserve(const std::string& temporary, std::uint64_t bytes);
  void Release(const std::string& temporary);

  // Renames the complete `temporary` file in as `key`'s (in place of its reservation),
  // named with `extension` (".mp3" or ".flac"), then removes the least recently used files
  // until the cache fits (never the one just added). Its final path, or nothing when the
  // rename failed.
  std::optional<std::string> Commit(const std::string& temporary, const std::string& key,
                                    std::string_view extension = ".mp3");

  // The bytes counted now: complete files and reservations.
  std::uint64_t CountedBytes() const;

  // Whether `name` is the name of a complete file, or of a temporary one, of this cache.
  static bool IsCompleteName(std::string_view name);
  static bool IsTemporaryName(std::string_view name);

 private:
  struct Entry {
    std::uint64_t bytes;
    std::int64_t lastUse;      // nanoseconds, the file's modification time
    bool unremovable = false;  // an eviction failed to remove it
    std::string extension = ".mp3";
  };
  std::string PathOf(const std::string& key, const Entry& entry) const {
    return folder_ + "/" + key + entry.extension;
  }
  void Evict(const std::string& keep);
  void Log(const std::string& line) const;

  std::string folder_;
  std::uint64_t capacity_;
  LogSink log_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;               // by key
  std::map<std::string, std::uint64_t> reservations_;  // by temporary path
  std::uint64_t total_ = 0;                            // entries and reservations
  std::uint64_t temporaries_ = 0;
};

}  // namespace catalog
