/*
 * Installs the hooks through which the text layer and the MCI waits reach the window's message
 * loop, and removes them in reverse order on destruction.
 */
#include "app/window_hooks.h"

#include "platform/mci/mci_send_string.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "text/events.h"

namespace vorel {

WindowHooks::WindowHooks() {
  SetProcessEventsHook([] { platform::ProcessPendingEvents(); });
  SetProcessNonInputEventsHook([] { platform::ProcessPendingNonInputEvents(); });
  SetProgramClosingHook([] { return platform::AnyWindowClosed(); });
  platform::MciSetWaitHook([] { return KeepWaitingWithoutInput(); });
}

WindowHooks::~WindowHooks() {
  // Each hook is cleared so none is called after this object is gone.
  platform::MciSetWaitHook({});
  SetProgramClosingHook(nullptr);
  SetProcessNonInputEventsHook(nullptr);
  SetProcessEventsHook(nullptr);
}

}  // namespace vorel
