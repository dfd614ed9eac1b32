/*
 * Keeps a folder of made files, each named by a 16-digit lowercase hex key and a .mp3 or .flac
 * extension, and holds their total size, plus the bytes reserved for files still being made,
 * within a capacity. A file is made under a name from TemporaryPath (KEY.part-PID-N), reserved as
 * it grows with Reserve, and then either renamed into place by Commit or dropped from the count
 * with Release. Open must run first: it checks where the folder lies, removes temporaries of
 * stopped processes and loads the finished files. Every change to the counts happens under the one
 * mutex and ends in Evict, which removes the least recently used files.
 */
#include "catalog/tiers/tier_cache.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "catalog/text/utf8.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDone[] = {".mp3", ".flac"};
constexpr std::string_view kPart = ".part-";
constexpr std::size_t kKeyDigits = 16;

// Wall-clock time, so that it compares with the file times Open loads as last uses.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t ModifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

bool IsKey(std::string_view text) {
  return text.size() == kKeyDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A decimal number without sign or leading zero.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  // A leading zero is refused, so "07" is not a number but "0" is.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The process that was making the temporary file `name` (KEY.part-PID-N).
std::optional<std::uint64_t> MakerOf(std::string_view name) {
  // For KEY.part-4242-3 this gives 4242. The trailing counter must be a number too, so
  // KEY.part-4242 or KEY.part-4242-x give nothing.
  if (name.size() < kKeyDigits + kPart.size() || !IsKey(name.substr(0, kKeyDigits)) ||
      name.substr(kKeyDigits, kPart.size()) != kPart) {
    return std::nullopt;
  }
  const std::string_view rest = name.substr(kKeyDigits + kPart.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !Number(rest.substr(dash + 1))) return std::nullopt;
  return Number(rest.substr(0, dash));
}

// `path` made absolute with every link resolved, as far as it exists; the part that does
// not exist yet is appended as written, made normal.
std::string ResolvedPath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec).lexically_normal();
  fs::path existing = absolute;
  fs::path missing;
  // Walks up to the nearest ancestor that exists. For /a/b/c where only /a exists, realpath
  // resolves /a and "b/c" is appended after it.
  while (!existing.empty() && !fs::exists(existing, ec)) {
    missing = existing.filename() / missing;
    if (existing == existing.parent_path()) break;
    existing = existing.parent_path();
  }
  std::unique_ptr<char, decltype(&free)> real(::realpath(existing.c_str(), nullptr), free);
  fs::path resolved = real ? fs::path(real.get()) : existing;
  if (!missing.empty()) resolved = (resolved / missing).lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Whether `inner` is `outer` or lies inside it (both resolved).
bool Within(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  // The added slash keeps /music2 from counting as inside /music.
  const std::string prefix = outer.ends_with('/') ? outer : outer + "/";
  return inner.starts_with(prefix);
}

}  // namespace

bool TierCache::IsCompleteName(std::string_view name) {
  // A name shorter than the key gives a short prefix, which IsKey refuses. What follows the key
  // must be exactly one of the listed extensions.
  return IsKey(name.substr(0, kKeyDigits)) &&
         std::find(std::begin(kDone), std::end(kDone), name.substr(std::min(name.size(), kKeyDigits))) !=
             std::end(kDone);
}

bool TierCache::IsTemporaryName(std::string_view name) { return MakerOf(name).has_value(); }

TierCache::TierCache(std::string folder, std::uint64_t capacityBytes, LogSink log)
    : folder_(std::move(folder)), capacity_(capacityBytes), log_(std::move(log)) {}

void TierCache::Log(const std::string& line) const {
  if (log_) log_(line);
}

bool TierCache::Open(const std::vector<std::string>& musicFolders, std::string& error) {
  // Checked before the folder is made, so that nothing is made inside a music folder.
  const std::string cache = ResolvedPath(folder_);
  for (const std::string& folder : musicFolders) {
    const std::string music = ResolvedPath(folder);
    const char* relation = cache == music         ? "is the music folder "
                           : Within(cache, music) ? "lies inside the music folder "
                           : Within(music, cache) ? "holds the music folder "
                                                  : nullptr;
    if (relation) {
      error = "the cache folder " + MakeValidUtf8(folder_) + " " + relation + MakeValidUtf8(folder) +
              ": the cache removes files of its own there, so give --cache-dir a folder of its own "
              "outside the music folders";
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) {
    error = "cannot make the cache folder " + MakeValidUtf8(folder_) + (ec ? ": " + ec.message() : "");
    return false;
  }
  std::lock_guard lock(mutex_);
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat info {};
    // Links and anything that is not a regular file are skipped, so they are neither counted nor
    // removed.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (const auto maker = MakerOf(name)) {
      // Left by a service that stopped while making it; one still running keeps its own.
      const bool running = *maker <= static_cast<std::uint64_t>(INT32_MAX) &&
                           ::kill(static_cast<pid_t>(*maker), 0) == 0 &&
                           static_cast<pid_t>(*maker) != ::getpid();
      if (!running) ::unlink(it->path().c_str());
    } else if (IsCompleteName(name)) {
      const std::string key = name.substr(0, kKeyDigits);
      // A key found under both extensions is counted once: the file met later replaces the earlier
      // one's entry and bytes.
      if (const auto twin = entries_.find(key); twin != entries_.end()) total_ -= twin->second.bytes;
      // The file's modification time stands in as its last use, which Find keeps current by
      // touching the file.
      entries_[key] = {static_cast<std::uint64_t>(info.st_size), ModifiedNs(info), false,
                       name.substr(kKeyDigits)};
      total_ += static_cast<std::uint64_t>(info.st_size);
    }
  }
  // Nothing is kept aside here, so any loaded file may be removed to get under the capacity.
  Evict("");
  return true;
}

std::optional<std::string> TierCache::Find(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  const std::string path = PathOf(key, it->second);
  // Setting the times to now both records the use on disk for the next Open and tells whether the
  // file still exists.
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

void TierCache::Reserve(const std::string& temporary, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  std::uint64_t& reserved = reservations_[temporary];
  // A repeated call replaces the earlier reservation rather than adding to it: going from 100 to
  // 250 bytes raises the total by 150.
  total_ = total_ - reserved + bytes;
  reserved = bytes;
  Evict("");
}

void TierCache::Release(const std::string& temporary) {
  std::lock_guard lock(mutex_);
  if (const auto it = reservations_.find(temporary); it != reservations_.end()) {
    total_ -= it->second;
    reservations_.erase(it);
  }
}

std::optional<std::string> TierCache::Commit(const std::string& temporary, const std::string& key,
                                             std::string_view extension) {
  struct stat info {};
  // The size is read before the lock is taken, and the finished file's size replaces whatever was
  // reserved for it.
  if (::stat(temporary.c_str(), &info) != 0) return std::nullopt;
  const Entry entry{static_cast<std::uint64_t>(info.st_size), NowNs(), false, std::string(extension)};
  const std::string path = PathOf(key, entry);
  std::lock_guard lock(mutex_);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return std::nullopt;
  if (const auto reserved = reservations_.find(temporary); reserved != reservations_.end()) {
    total_ -= reserved->second;
    reservations_.erase(reserved);
  }
  // Committing a key that is already present drops the old entry's bytes before counting the new
  // ones.
  if (const auto old = entries_.find(key); old != entries_.end()) total_ -= old->second.bytes;
  entries_[key] = entry;
  total_ += entry.bytes;
  // The file just committed is never evicted by its own commit, even when it alone passes the
  // capacity.
  Evict(key);
  return path;
}

std::uint64_t TierCache::CountedBytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void TierCache::Evict(const std::string& keep) {
  // Reserved bytes count toward the total but cannot be evicted, so the loop may end still above
  // the capacity.
  if (total_ <= capacity_) return;
  std::vector<std::pair<std::int64_t, std::string>> byAge;
  for (const auto& [key, entry] : entries_) {
    if (key != keep) byAge.emplace_back(entry.lastUse, key);
  }
  // Sorting by last use, oldest first, removes the least recently used files first.
  std::sort(byAge.begin(), byAge.end());
  for (const auto& [lastUse, key] : byAge) {
    if (total_ <= capacity_) break;
    Entry& entry = entries_[key];
    const std::string path = PathOf(key, entry);
    const std::uint64_t bytes = entry.bytes;
    // A reader that has it open keeps reading it; a file that cannot be removed still
    // takes its room, so it stays counted (and is reported once).
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      if (!entry.unremovable) Log("cache: cannot remove " + MakeValidUtf8(path) + ": " + strerror(errno));
      entry.unremovable = true;
      continue;
    }
    const std::string name = key + entry.extension;
    total_ -= bytes;
    entries_.erase(key);
    Log("cache: removed " + name + " (" + std::to_string(bytes) +
        " bytes, the least recently used) to stay within " + std::to_string(capacity_) + " bytes");
  }
}

}  // namespace catalog
