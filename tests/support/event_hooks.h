// ScopedEventHooks: while it lives, the text layer's ProcessEvents and
// ProcessNonInputEvents run the hooks it was given; it removes them when it goes, also
// when a failed assertion ends the test early. By default ProcessEvents runs the
// window's pending events, as the program's own hooks do, and nothing else is installed.
// For tests that want the program's whole set (the closing hook and the media waits
// too), app/window_hooks.h's WindowHooks is the one to use.
#pragma once

#include "text/events.h"

namespace vorel::test {

void RunWindowEvents();  // the window's pending events, all of them

class ScopedEventHooks {
 public:
  explicit ScopedEventHooks(EventHook processEvents = RunWindowEvents,
                            EventHook processNonInputEvents = nullptr);
  ~ScopedEventHooks();
  ScopedEventHooks(const ScopedEventHooks&) = delete;
  ScopedEventHooks& operator=(const ScopedEventHooks&) = delete;
};

}  // namespace vorel::test
