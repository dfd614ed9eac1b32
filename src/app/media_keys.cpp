/*
 * Bridges the desktop's MPRIS controls to the window's playback handlers: commands run through
 * RunEventHandler like clicks, and Publish reports status and track after each handler and once a
 * second while playing. Status and position come from the player only when no wait is under way
 * and the player has an alias; otherwise the last values stand.
 */
#include "app/media_keys.h"

#include "app/main_window_events.h"
#include "app/playback_controls.h"
#include "platform/codepage/code_page_936.h"

namespace vorel {
namespace {

using platform::MprisCommand;
using platform::MprisStatus;

constexpr int kPublishMilliseconds = 1000;

platform::MprisSettings Settings() {
  platform::MprisSettings settings;
  settings.busSuffix = "vorel";
  settings.identity = "Vorel";
  settings.desktopEntry = kApplicationId;
  settings.trackPath = "/org/vorel/Vorel/track";
  settings.busyError = std::string(kApplicationId) + ".Error.Busy";
  return settings;
}

}  // namespace

MediaKeys::MediaKeys(AppState& state, MainWindow& window)
    : state_(state),
      window_(window),
      service_(Settings(), platform::MprisHandlers{[this](MprisCommand command) { return Command(command); },
                                                   [this] { return PositionMicroseconds(); }}) {
  // The timer covers media that end on their own, afterEvent covers every handler; the destructor
  // clears afterEvent so it no longer calls into this object.
  whilePlaying_.OnTick([this] { Publish(); });
  state_.afterEvent = [this] { Publish(); };
  Publish();
}

MediaKeys::~MediaKeys() { state_.afterEvent = nullptr; }

std::string MediaKeys::BusName() const { return service_.busName(); }

bool MediaKeys::Command(MprisCommand command) {
  // A false result refuses the call while 播放 or 下载 waits.
  if (state_.waitingWithoutInput) return false;
  const MprisStatus status = Status();
  const auto run = [this](EventHandler handler, bool waitsWithoutInput = false) {
    RunEventHandler(state_, window_, handler, waitsWithoutInput);
  };
  const auto play = [&] {
    // From stopped, Play runs 播放 only when a row is chosen.
    if (status == MprisStatus::kPaused ||
        (status == MprisStatus::kStopped && window_.音乐_列表框.SelectedRow() != -1))
      run(OnPlayClicked, true);
  };
  switch (command) {
    case MprisCommand::kPlay:
      play();
      break;
    case MprisCommand::kPause:
      if (status == MprisStatus::kPlaying) run(OnPauseClicked);
      break;
    case MprisCommand::kPlayPause:
      if (status == MprisStatus::kPlaying) {
        run(OnPauseClicked);
      } else {
        play();
      }
      break;
    case MprisCommand::kStop:
      if (status != MprisStatus::kStopped) run(OnStopClicked);
      break;
    case MprisCommand::kRaise:
      window_.window.Raise();
      break;
  }
  // Every command not refused is accepted, even one that had nothing to do.
  return true;
}

// While 播放 or 下载 waits, the media service is busy: what it said last stands. Before
// 播放 has tried to open anything there is nothing to ask (and the media service, loaded
// when first needed, stays unloaded).
std::int64_t MediaKeys::PositionMicroseconds() {
  if (!state_.waitingWithoutInput && !state_.player.GetAlias().empty())
    lastPosition_ = std::int64_t{state_.player.GetPosition()} * 1000;
  return lastPosition_;
}

MprisStatus MediaKeys::Status() {
  if (state_.waitingWithoutInput || state_.player.GetAlias().empty()) return lastStatus_;
  // Mode 1 counts as playing, 3 as paused, any other as stopped; each answer is kept in
  // lastStatus_.
  switch (state_.player.GetMode()) {
    case 1:
      return lastStatus_ = MprisStatus::kPlaying;
    case 3:
      return lastStatus_ = MprisStatus::kPaused;
    default:
      return lastStatus_ = MprisStatus::kStopped;
  }
}

void MediaKeys::Publish() {
  if (state_.waitingWithoutInput) return;
  platform::MprisState published;
  published.status = Status();
  // Track metadata is sent only once 播放 has opened something; names convert from code page 936 to
  // UTF-8, and a known length of 215 seconds becomes 215000000 microseconds.
  if (state_.playingTrack > 0) {
    published.track.number = static_cast<std::uint64_t>(state_.playingTrack);
    published.track.title = platform::Cp936ToUtf8(state_.playingSongName);
    published.track.artist = platform::Cp936ToUtf8(state_.playingSinger);
    if (state_.totalSeconds > 0)
      published.track.lengthMicroseconds = std::int64_t{state_.totalSeconds} * 1000000;
  }
  service_.Publish(published);
  // Period 0 stops the timer, so the once-a-second publish runs only while playing.
  whilePlaying_.SetPeriod(published.status == MprisStatus::kPlaying ? kPublishMilliseconds : 0);
}

}  // namespace vorel
