// Vorel: start-up, message loop and shutdown.
//
// Start-up: the window system, the program's folder as the current directory (the file
// that 下载 writes lands there), the state, the hooks through which the text layer lets
// events run and reports fatal errors, then the main window, whose creation handler runs
// before the first user input; once it is up, the media keys (MPRIS) join the session
// bus. Closing the window ends the loop, also while a handler waits on the network or on
// media (the wait is given up); the media keys and the window go first, then the hooks,
// then the state, whose player closes the media it opened.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/media_keys.h"
#include "app/search_host_trust.h"
#include "app/window_created.h"
#include "app/window_hooks.h"
#include "platform/dialogs/message_box.h"
#include "platform/window/message_loop.h"
#include "text/events.h"
#include "text/utf8_literal.h"

namespace {

void MakeProgramFolderCurrent() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) std::filesystem::current_path(program.parent_path(), error);
}

void ShowFatalError(const vorel::Text& message) {
  vorel::platform::ShowErrorBox(vorel::FromUtf8("错误"), message);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(vorel::AllocationFailureHandler);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vorel"));
  QApplication::setDesktopFileName(QString::fromLatin1(vorel::kApplicationId));
  MakeProgramFolderCurrent();

  vorel::AppState state;
  state.searchHost = VOREL_SEARCH_HOST;
  vorel::TrustLocalServiceFor(state.searchHost);
  const vorel::WindowHooks hooks;
  vorel::SetFatalErrorHook(ShowFatalError);

  int result = 0;
  {
    vorel::MainWindow window;
    vorel::ConnectMainWindowEvents(state, window);
    vorel::OnWindowCreated(state, window);
    window.Show();
    // The media keys join the session bus once the window is up: nothing the first
    // frame does not need comes before it.
    std::optional<vorel::MediaKeys> mediaKeys;
    QTimer::singleShot(0, [&] { mediaKeys.emplace(state, window); });
    result = vorel::platform::RunMessageLoop();
  }

  vorel::SetFatalErrorHook(nullptr);
  return result;
}
