#include "catalog/tiers/tier_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

namespace catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDone = ".mp3";
constexpr std::string_view kPart = ".part-";

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t ModifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

TierCache::TierCache(std::string folder, std::uint64_t capacityBytes)
    : folder_(std::move(folder)), capacity_(capacityBytes) {}

bool TierCache::Open(std::string& error) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) {
    error = "cannot make the cache folder " + folder_;
    return false;
  }
  std::lock_guard lock(mutex_);
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (name.find(kPart) != std::string::npos) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);  // a file that was being made when the service stopped
    } else if (name.size() > kDone.size() && name.ends_with(kDone)) {
      const std::string key = name.substr(0, name.size() - kDone.size());
      entries_[key] = {static_cast<std::uint64_t>(info.st_size), ModifiedNs(info)};
      total_ += static_cast<std::uint64_t>(info.st_size);
    }
  }
  Evict("");
  return true;
}

std::optional<std::string> TierCache::Find(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  const std::string path = PathOf(key);
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) {  // gone behind the cache's back
    total_ -= it->second.bytes;
    entries_.erase(it);
    return std::nullopt;
  }
  it->second.lastUse = NowNs();
  return path;
}

std::string TierCache::TemporaryPath(const std::string& key) {
  std::lock_guard lock(mutex_);
  return folder_ + "/" + key + std::string(kPart) + std::to_string(::getpid()) + "-" +
         std::to_string(++temporaries_);
}

std::optional<std::string> TierCache::Commit(const std::string& temporary, const std::string& key) {
  struct stat info {};
  if (::stat(temporary.c_str(), &info) != 0) return std::nullopt;
  const std::string path = PathOf(key);
  std::lock_guard lock(mutex_);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return std::nullopt;
  if (const auto old = entries_.find(key); old != entries_.end()) total_ -= old->second.bytes;
  entries_[key] = {static_cast<std::uint64_t>(info.st_size), NowNs()};
  total_ += static_cast<std::uint64_t>(info.st_size);
  Evict(key);
  return path;
}

void TierCache::Evict(const std::string& keep) {
  if (total_ <= capacity_) return;
  std::vector<std::pair<std::int64_t, std::string>> byAge;
  for (const auto& [key, entry] : entries_) {
    if (key != keep) byAge.emplace_back(entry.lastUse, key);
  }
  std::sort(byAge.begin(), byAge.end());
  for (const auto& [lastUse, key] : byAge) {
    if (total_ <= capacity_) break;
    std::error_code ignored;
    fs::remove(PathOf(key), ignored);  // a reader that has it open keeps reading it
    total_ -= entries_[key].bytes;
    entries_.erase(key);
  }
}

}  // namespace catalog
