/*
 * Drives playback through the shared player and the 时钟1 timer: 播放 resolves the chosen quality's
 * link into state.mediaUrl, then resumes or opens and plays, resetting the counters; 暂停 and 停止
 * halt the timer, and each tick advances the progress bar by one second.
 */
#include "app/playback_controls.h"

#include "app/clock_text.h"
#include "http/resolve_redirect.h"
#include "platform/http/web_url.h"
#include "text/events.h"

namespace vorel {
namespace {

constexpr int kTickMilliseconds = 1000;

}  // namespace

void OnPlayClicked(AppState& state, MainWindow& window) {
  if (window.音乐_列表框.SelectedRow() != -1) {
    if (const auto quality = QualityAtPosition(window.品质_组合框.GetSelection()))
      state.mediaUrl = ResolveRedirect(SelectedLink(state, *quality));
  }
  if (ProgramClosing()) return;  // the window was closed while the link was looked up
  // A successful Pause is taken as media already loaded, so 播放 resumes it instead of opening
  // again.
  if (state.player.Pause()) {
    state.player.Resume();
    window.时钟1.SetPeriod(kTickMilliseconds);
    return;
  }
  // Only web addresses are opened: the media service would also play local files.
  if (!platform::IsWebUrl(state.mediaUrl) || !state.player.Open(state.mediaUrl)) return;
  state.playingSongName = state.selectedSongName;
  state.playingSinger = state.selectedSinger;
  // playingTrack counts successful opens; MediaKeys publishes metadata only once it is above 0.
  state.playingTrack += 1;
  window.进度条1.SetPosition(0);
  state.elapsedSeconds = 0;
  state.elapsedMinutes = 0;
  window.时钟1.SetPeriod(kTickMilliseconds);
  state.player.Play();
  // The length is read after Play and becomes the bar's maximum, one step per tick.
  state.totalSeconds = state.player.GetLengthSeconds();
  window.进度条1.SetMaximum(state.totalSeconds);
}

void OnPauseClicked(AppState& state, MainWindow& window) {
  state.player.Pause();
  window.时钟1.SetPeriod(0);
}

void OnStopClicked(AppState& state, MainWindow& window) {
  state.player.Stop();
  window.进度条1.SetPosition(0);
  state.elapsedSeconds = 0;
  state.elapsedMinutes = 0;
  window.时钟1.SetPeriod(0);
}

void OnClockTick(AppState& state, MainWindow& window) {
  state.elapsedSeconds += 1;
  if (state.elapsedSeconds >= 60) {
    state.elapsedSeconds = 0;
    state.elapsedMinutes += 1;
  }
  const Text elapsed = ElapsedText(state.elapsedMinutes, state.elapsedSeconds);
  window.进度条1.SetPosition(window.进度条1.GetPosition() + 1);
  window.透明标签1.SetText(elapsed + TotalText(state.totalSeconds));
  // At the end the timer stops; the progress bar stays at its maximum.
  if (window.进度条1.GetPosition() == window.进度条1.GetMaximum()) {
    window.时钟1.SetPeriod(0);
    state.elapsedMinutes = 0;
  }
}

}  // namespace vorel
