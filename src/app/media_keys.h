// MediaKeys: the program on the session bus as an MPRIS 2 media player
// (org.mpris.MediaPlayer2.vorel, "Vorel", desktop entry org.vorel.Vorel), so that the
// desktop's media keys and player controls reach it.
//
// Play is 播放 when a row is chosen and nothing plays, and resumes when paused; Pause is
// 暂停 while playing; PlayPause toggles between them; Stop is 停止 unless stopped; Raise
// shows the window. A call that arrives while 播放 or 下载 waits is refused with the
// error org.vorel.Vorel.Error.Busy, as clicks are dropped then. The status and the
// metadata (the song and singer of the media 播放 opened, its length once known) are
// published after every handler, and once a second while playing, since media may end by
// themselves; each change sends PropertiesChanged. Made once the window is up; it lives
// no longer than the state and the window.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "app/main_window.h"
#include "platform/mpris/mpris_service.h"
#include "platform/window/timer.h"

namespace vorel {

inline constexpr char kApplicationId[] = "org.vorel.Vorel";

class MediaKeys {
 public:
  MediaKeys(AppState& state, MainWindow& window);
  ~MediaKeys();
  MediaKeys(const MediaKeys&) = delete;
  MediaKeys& operator=(const MediaKeys&) = delete;

  std::string BusName() const;  // "" without a session bus

 private:
  bool Command(platform::MprisCommand command);
  std::int64_t PositionMicroseconds();
  platform::MprisStatus Status();
  void Publish();

  AppState& state_;
  MainWindow& window_;
  platform::MprisService service_;
  platform::Timer whilePlaying_;
  std::int64_t lastPosition_ = 0;
  platform::MprisStatus lastStatus_ = platform::MprisStatus::kStopped;
};

}  // namespace vorel
