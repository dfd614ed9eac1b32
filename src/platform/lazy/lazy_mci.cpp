// Stand-ins for platform/mci (lazy_engine.h).
#include <mutex>

#include "platform/lazy/lazy_engine.h"
#include "platform/lazy/lazy_wait_hook.h"
#include "platform/mci/mci_errors.h"
#include "platform/mci/mci_send_string.h"

namespace vorel::platform {
namespace {

// The hook, kept until the engine is loaded (process-wide, as the engine's own is).
std::mutex hookMutex;
std::function<bool()> pendingHook;

}  // namespace

void PassWaitHookTo(const EngineTable& engine) {
  std::lock_guard lock(hookMutex);
  engine.mciSetWaitHook(pendingHook);
}

int MciSendString(std::string_view command, char* reply, int replyLength) {
  const EngineTable* engine = Engine();
  return engine ? engine->mciSendString(command, reply, replyLength) : mci_error::kCannotLoadDriver;
}

void MciSetWaitHook(std::function<bool()> hook) {
  {
    std::lock_guard lock(hookMutex);
    pendingHook = hook;
  }
  if (EngineLoaded()) Engine()->mciSetWaitHook(std::move(hook));
}

}  // namespace vorel::platform
