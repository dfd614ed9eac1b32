// What each user's players play now, as scrobble(submission=false) says: kept in memory,
// one song per user and player (the client's name `c`), shown while the song could still
// be playing (its length and five minutes more after it was reported), for at most
// 10,000 players at once. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace catalog::subsonic {

struct PlayingNow {
  std::string user;
  std::string player;  // the client's name
  int playerId = 0;    // a number for the user and player, the same while the service runs
  std::string song;
  std::int64_t sinceMs = 0;
};

class NowPlaying {
 public:
  static constexpr std::int64_t kGraceMs = 5 * 60 * 1000;

  // `user` on `player` plays `song` (of `durationMs`) since `atMs`.
  void Set(const std::string& user, const std::string& player, const std::string& song,
           std::int64_t durationMs, std::int64_t atMs);
  // What plays at `nowMs`, the latest first; what has ended is forgotten.
  std::vector<PlayingNow> At(std::int64_t nowMs);

 private:
  struct Entry {
    PlayingNow playing;
    std::int64_t untilMs = 0;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Entry> entries_;  // by user and player
  std::map<std::pair<std::string, std::string>, int> playerIds_;
};

}  // namespace catalog::subsonic
