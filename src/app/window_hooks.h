// WindowHooks: while it lives, the layers below the window reach it through their hooks.
// The text layer's ProcessEvents runs the window's pending events, ProcessNonInputEvents
// runs them without user input (a close request still closes the window), and
// ProgramClosing tells that the window has been closed; the media service's waits (opening
// media, changes of state) keep the window painting and ticking and end when it closes.
// Start-up makes one before the message loop; tests that drive the window make their own.
#pragma once

namespace vorel {

class WindowHooks {
 public:
  WindowHooks();
  ~WindowHooks();
  WindowHooks(const WindowHooks&) = delete;
  WindowHooks& operator=(const WindowHooks&) = delete;
};

}  // namespace vorel
