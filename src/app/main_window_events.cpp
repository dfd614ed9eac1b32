/*
 * Binds each control's event to its handler through one wrapper, so clicks, ticks and any other
 * caller of RunEventHandler all run under the same bookkeeping.
 */
#include "app/main_window_events.h"

#include <utility>

#include "app/download_track.h"
#include "app/playback_controls.h"
#include "app/search_buttons.h"
#include "app/track_selection.h"

namespace vorel {

void RunEventHandler(AppState& state, MainWindow& window, EventHandler handler, bool waitsWithoutInput) {
  // The flag stays set if an outer handler already set it and is restored afterwards, so a nested
  // run cannot clear an outer wait.
  const bool waiting =
      std::exchange(state.waitingWithoutInput, state.waitingWithoutInput || waitsWithoutInput);
  handler(state, window);
  state.waitingWithoutInput = waiting;
  // afterEvent runs after the flag is restored, so its listener sees the idle state.
  if (state.afterEvent) state.afterEvent();
}

void ConnectMainWindowEvents(AppState& state, MainWindow& window) {
  const auto route = [&state, &window](EventHandler handler, bool waitsWithoutInput = false) {
    return [&state, &window, handler, waitsWithoutInput] {
      RunEventHandler(state, window, handler, waitsWithoutInput);
    };
  };
  window.按钮1.OnClick(route(OnSearchClicked));
  window.上一页_按钮.OnClick(route(OnPreviousPageClicked));
  window.下一页_按钮.OnClick(route(OnNextPageClicked));
  window.音乐_列表框.OnDoubleClick(route(OnTrackDoubleClicked));
  window.播放_按钮.OnClick(route(OnPlayClicked, true));
  window.暂停_按钮.OnClick(route(OnPauseClicked));
  window.停止_按钮.OnClick(route(OnStopClicked));
  window.时钟1.OnTick(route(OnClockTick));
  window.下载_按钮.OnClick(route(DownloadTrack, true));
}

}  // namespace vorel
