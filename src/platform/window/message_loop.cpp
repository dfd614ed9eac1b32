#include "platform/window/message_loop.h"

#include <QApplication>
#include <QEvent>

namespace vorel::platform {
namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// While it lives, input that comes from the window system is dropped before any widget
// sees it. A close request is an event of its own kind and passes.
class InputDropper : public QObject {
 public:
  InputDropper() { QCoreApplication::instance()->installEventFilter(this); }
  ~InputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }
  InputDropper(const InputDropper&) = delete;
  InputDropper& operator=(const InputDropper&) = delete;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    return event->spontaneous() && IsUserInput(event->type());
  }
};

}  // namespace

int RunMessageLoop() { return QApplication::exec(); }

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

void ProcessPendingNonInputEvents() {
  // Qt counts a close request as user input: leaving all input out would keep the window
  // from closing while a routine waits, so input is taken and dropped instead.
  const InputDropper dropper;
  QCoreApplication::processEvents();
}

}  // namespace vorel::platform
