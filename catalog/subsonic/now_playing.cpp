/*
 * Keeps, under one mutex, the latest report for each user and player pair, together with the time
 * it stops being shown. Set stores or replaces that report and gives each new pair a number. At
 * drops what has expired and lists the rest.
 */
#include "catalog/subsonic/now_playing.h"

#include <algorithm>

namespace catalog::subsonic {

namespace {
constexpr std::size_t kMaxPlayers = 10'000;  // bounds what callers can make it remember
}  // namespace

void NowPlaying::Set(const std::string& user, const std::string& player, const std::string& song,
                     std::int64_t durationMs, std::int64_t atMs) {
  std::lock_guard lock(mutex_);
  const auto key = std::make_pair(user, player);
  // Only a new pair meets the bound. Entries that ended strictly before `atMs` are dropped first,
  // and the new pair is left out if that frees no room.
  if (!entries_.contains(key) && entries_.size() >= kMaxPlayers) {
    std::erase_if(entries_, [atMs](const auto& entry) { return entry.second.untilMs < atMs; });
    if (entries_.size() >= kMaxPlayers) return;  // as many players as it keeps: a new one is not shown
  }
  auto id = playerIds_.find(key);
  if (id == playerIds_.end()) {
    // Once 10,000 pairs have numbers, every number is forgotten and numbering starts again at 1.
    if (playerIds_.size() >= kMaxPlayers) playerIds_.clear();
    id = playerIds_.emplace(key, static_cast<int>(playerIds_.size()) + 1).first;
  }
  // With durationMs 200000 and atMs 1000, the entry is shown until 501000. A negative length
  // counts as 0.
  entries_[key] = {{user, player, id->second, song, atMs},
                   atMs + std::max<std::int64_t>(durationMs, 0) + kGraceMs};
}

std::vector<PlayingNow> NowPlaying::At(std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  std::vector<PlayingNow> playing;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (entry->second.untilMs < nowMs) {
      entry = entries_.erase(entry);
      continue;
    }
    playing.push_back(entry->second.playing);
    ++entry;
  }
  std::sort(playing.begin(), playing.end(),
            [](const PlayingNow& a, const PlayingNow& b) { return a.sinceMs > b.sinceMs; });
  return playing;
}

}  // namespace catalog::subsonic
