/*
 * Holds the process-wide hooks that the text layer calls and the wrappers that run them; the event
 * and closing wrappers do nothing or answer false while their hook is unset. The two wait helpers
 * run events through a hook and then report whether to go on waiting. FatalError formats the error
 * text and hands it to the fatal-error hook, or writes it to standard error as UTF-8. It then
 * flushes all output and ends the process at once with -1.
 */
#include "text/events.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/codepage/code_page_936.h"
#include "text/text_primitives.h"
#include "text/utf8_literal.h"

namespace vorel {
namespace {

// The hooks are set once by start-up (or by a test) and read from anywhere.
std::atomic<EventHook> processEventsHook{nullptr};
// Atomic loads and stores let a hook be installed on one thread and read on another without a data
// race.
std::atomic<EventHook> processNonInputEventsHook{nullptr};
std::atomic<FatalErrorHook> fatalErrorHook{nullptr};
std::atomic<ClosingHook> programClosingHook{nullptr};

}  // namespace

void SetProcessEventsHook(EventHook hook) { processEventsHook.store(hook); }

void ProcessEvents() {
  if (EventHook hook = processEventsHook.load()) hook();
}

void SetProcessNonInputEventsHook(EventHook hook) { processNonInputEventsHook.store(hook); }

void ProcessNonInputEvents() {
  if (EventHook hook = processNonInputEventsHook.load()) hook();
}

void SetProgramClosingHook(ClosingHook hook) { programClosingHook.store(hook); }

bool ProgramClosing() {
  ClosingHook hook = programClosingHook.load();
  // A hook that is not set reads as "not closing", so waits in tests and plain programs run to the
  // end.
  return hook && hook();
}

bool KeepWaitingWithoutInput() {
  ProcessNonInputEvents();
  return !ProgramClosing();
}

bool KeepWaiting() {
  ProcessEvents();
  return !ProgramClosing();
}

void SetFatalErrorHook(FatalErrorHook hook) { fatalErrorHook.store(hook); }

Text FatalErrorText(int code, const Text& message) {
  Text text = FromUtf8("运行时出错!\r\n\r\n");
  if (code != 0) text += ConcatText(FromUtf8("错误代码："), NumberToText(code), "\r\n\r\n");
  text += ConcatText(FromUtf8("错误信息："), message, "\r\n");
  return text;
}

void FatalError(int code, const Text& message) {
  const Text text = FatalErrorText(code, message);
  if (FatalErrorHook hook = fatalErrorHook.load()) {
    hook(text);
  } else {
    // Texts are code page 936, so they are converted before being written as UTF-8.
    const std::string utf8 = platform::Cp936ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  }
  // _Exit below neither flushes C streams nor runs destructors or atexit handlers, so every output
  // stream is flushed here first.
  std::fflush(nullptr);
  std::_Exit(-1);
}

Text AllocationFailureMessage(std::optional<std::size_t> bytes) {
  if (!bytes) return FromUtf8("分配内存失败!");
  return ConcatText(FromUtf8("分配 "), std::to_string(*bytes), FromUtf8(" 字节内存失败!"));
}

void ReportAllocationFailure(std::optional<std::size_t> bytes) {
  // Reporting allocates a little; a second failure on the way must not come back here.
  std::set_new_handler(nullptr);
  FatalError(0, AllocationFailureMessage(bytes));
}

void AllocationFailureHandler() { ReportAllocationFailure(std::nullopt); }

}  // namespace vorel
