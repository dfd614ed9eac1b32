/*
 * Installs the given hooks on construction and clears both on destruction, in reverse order of
 * setting.
 */
#include "support/event_hooks.h"

#include "platform/window/message_loop.h"

namespace vorel::test {

// The default processEvents hook: it drains the platform's pending window events.
void RunWindowEvents() { platform::ProcessPendingEvents(); }

ScopedEventHooks::ScopedEventHooks(EventHook processEvents, EventHook processNonInputEvents) {
  SetProcessEventsHook(processEvents);
  SetProcessNonInputEventsHook(processNonInputEvents);
}

ScopedEventHooks::~ScopedEventHooks() {
  SetProcessNonInputEventsHook(nullptr);
  SetProcessEventsHook(nullptr);
}

}  // namespace vorel::test
