// The program as main() sets it up before its message loop: the state, the hooks, the
// main window with its events connected and its creation handler run, shown.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/window_created.h"
#include "app/window_hooks.h"
#include "platform/window/message_loop.h"

namespace vorel::test {

struct RunningProgram {
  AppState state;
  const WindowHooks hooks;
  MainWindow window;

  explicit RunningProgram(const std::string& searchHost = "") {
    state.searchHost = searchHost;
    ConnectMainWindowEvents(state, window);
    OnWindowCreated(state, window);
    window.Show();
    platform::ProcessPendingEvents();
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
};

}  // namespace vorel::test
