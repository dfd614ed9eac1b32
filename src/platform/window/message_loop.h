// The window system's event loop. Needs the application object that start-up creates.
#pragma once

namespace vorel::platform {

// Runs until the last window closes; returns the loop's exit code.
int RunMessageLoop();
// Lets the pending events run (input, paint, timers) and returns.
void ProcessPendingEvents();
// Lets the pending events run except user input: repaints and timers run, while clicks,
// keys and other input from the user are dropped, so that no handler starts. A request to
// close a window (its frame's close button) is not input here: the window closes.
void ProcessPendingNonInputEvents();

}  // namespace vorel::platform
