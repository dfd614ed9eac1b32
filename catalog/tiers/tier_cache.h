// The disk cache of made tiers: one complete MP3 per key in one folder, the least
// recently used going first when the cache grows past its size. A file is in the cache
// only once it is complete: it is written under a temporary name and renamed in.
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace catalog {

class TierCache {
 public:
  // `folder` is made when missing; leftovers of unfinished files in it are removed.
  TierCache(std::string folder, std::uint64_t capacityBytes);
  bool Open(std::string& error);

  // The complete file of `key`, marked as just used; nothing when there is none.
  std::optional<std::string> Find(const std::string& key);

  // A new temporary file name for `key`, in the cache folder.
  std::string TemporaryPath(const std::string& key);

  // Renames the complete `temporary` file in as `key`'s, then removes the least recently
  // used files until the cache fits (never the one just added). Its final path, or
  // nothing when the rename failed.
  std::optional<std::string> Commit(const std::string& temporary, const std::string& key);

 private:
  struct Entry {
    std::uint64_t bytes;
    std::int64_t lastUse;  // nanoseconds, the file's modification time
  };
  std::string PathOf(const std::string& key) const { return folder_ + "/" + key + ".mp3"; }
  void Evict(const std::string& keep);

  std::string folder_;
  std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by key
  std::uint64_t total_ = 0;
  std::uint64_t temporaries_ = 0;
};

}  // namespace catalog
