// MprisService: a media player on the session bus as MPRIS 2 describes it
// (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2),
// so that the desktop's media keys and player controls reach the program.
//
// The bus name is org.mpris.MediaPlayer2.SUFFIX, or SUFFIX.instancePID when another
// program holds that. The player can play, pause and stop; it cannot seek, go to the
// next or previous track, open addresses or quit. Methods come to the owner as commands;
// a command the owner refuses (returns false: it is busy) is answered with the D-Bus
// error `busyError`. Position is asked of the owner when a client reads it; the rest is
// what the owner last published, and each publication sends PropertiesChanged with the
// properties that changed. Standard types only: texts are UTF-8. Without a session bus
// the service is simply not registered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorel::platform {

enum class MprisStatus { kStopped, kPaused, kPlaying };

struct MprisTrack {
  std::uint64_t number = 0;  // 0: no track; else its id is TRACKPATH/number
  std::string title;
  std::string artist;
  std::optional<std::int64_t> lengthMicroseconds;
  bool operator==(const MprisTrack&) const = default;
};

struct MprisState {
  MprisStatus status = MprisStatus::kStopped;
  MprisTrack track;
  bool operator==(const MprisState&) const = default;
};

enum class MprisCommand { kPlay, kPause, kPlayPause, kStop, kRaise };

struct MprisSettings {
  std::string busSuffix;     // "vorel"
  std::string identity;      // "Vorel"
  std::string desktopEntry;  // the desktop entry's name without ".desktop"
  std::string trackPath;     // object path under which tracks are numbered
  std::string busyError;     // the error name of a refused command
};

struct MprisHandlers {
  std::function<bool(MprisCommand)> command;  // false: refused for now
  std::function<std::int64_t()> positionMicroseconds;
};

class MprisService {
 public:
  MprisService(MprisSettings settings, MprisHandlers handlers);
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  bool registered() const;
  std::string busName() const;  // "" when not registered
  void Publish(const MprisState& state);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorel::platform
