// A request to close a window as the window system sends it when the user presses the
// close button of the window's frame: queued with the window system's events, which Qt
// counts as user input, and carried out when the events run.
#pragma once

class QWidget;

namespace vorel::test {

void RequestClose(QWidget* window);

}  // namespace vorel::test
