/*
 * Queues a close event for the widget's native window, delivered asynchronously when Qt next
 * processes window-system events.
 */
#include "support/close_request.h"

#include <qpa/qwindowsysteminterface.h>

#include <QWidget>
#include <QWindow>

namespace vorel::test {

void RequestClose(QWidget* window) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window->windowHandle());
}

}  // namespace vorel::test
