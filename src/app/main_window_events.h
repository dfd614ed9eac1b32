// Connects every event of the main window's controls to its handler, in one place.
// The state and the window must outlive the connections (the window's life).
#pragma once

#include "app/app_state.h"
#include "app/main_window.h"

namespace vorel {

using EventHandler = void (*)(AppState&, MainWindow&);

void ConnectMainWindowEvents(AppState& state, MainWindow& window);

// How every handler runs, whether the window's event or the desktop's player controls
// started it: `state.waitingWithoutInput` is set while a handler that waits with user
// input dropped (播放, 下载) runs, and `state.afterEvent` runs when the handler is done.
void RunEventHandler(AppState& state, MainWindow& window, EventHandler handler, bool waitsWithoutInput);

}  // namespace vorel
