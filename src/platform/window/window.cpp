/*
 * Builds the top-level window on a QWidget that Window owns through a unique_ptr, using window
 * hints that leave out the maximize button. TopLevelWidget records a close until it is shown
 * again, and AnyWindowClosed checks that record across Qt's top-level widgets.
 */
#include "platform/window/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>
#include <algorithm>

#include "platform/window/qt_bridge.h"

namespace vorel::platform {
namespace {

// A top-level widget that remembers being closed until it is shown again.
class TopLevelWidget : public QWidget {
 public:
  using QWidget::QWidget;
  bool closed() const { return closed_; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    // Read after the base handler has run, so the mark follows whether the close was finally
    // accepted.
    closed_ = event->isAccepted();
  }
  void showEvent(QShowEvent* event) override {
    // Showing again clears the mark, so AnyWindowClosed stops counting this window.
    closed_ = false;
    QWidget::showEvent(event);
  }

 private:
  bool closed_ = false;
};

}  // namespace

Window::Window(const std::string& title, int x, int y, int clientWidth, int clientHeight)
    : widget_(std::make_unique<TopLevelWidget>(
          nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)) {
  widget_->setWindowTitle(ToQString(title));
  // Fixing both the minimum and maximum size is what keeps the user from resizing.
  widget_->setFixedSize(clientWidth, clientHeight);
  widget_->move(x, y);  // for a top-level widget this places the frame
}

Window::~Window() = default;
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;

std::string Window::Title() const { return FromQString(widget_->windowTitle()); }

void Window::Show() { widget_->show(); }

void Window::Close() { widget_->close(); }

void Window::Raise() {
  // Clears only the minimized bit, so other window states are kept.
  widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
}

// winId creates the native window if there is none yet.
std::uintptr_t Window::NativeHandle() const { return static_cast<std::uintptr_t>(widget_->winId()); }

void Window::SetFontPixelSize(int pixels) {
  QFont font = widget_->font();
  font.setPixelSize(pixels);
  widget_->setFont(font);
}

bool AnyWindowClosed() {
  const auto widgets = QApplication::topLevelWidgets();
  return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* widget) {
    // Top-level widgets not made by Window are not counted.
    const auto* window = dynamic_cast<const TopLevelWidget*>(widget);
    return window && window->closed();
  });
}

}  // namespace vorel::platform
