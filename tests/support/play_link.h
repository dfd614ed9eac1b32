// Pressing 播放 on a link of one's own: a one-row list whose standard link is `url`, the
// row double-clicked, the standard quality chosen, then 播放 clicked.
#pragma once

#include "app/app_state.h"
#include "app/main_window.h"
#include "text/text_types.h"

namespace vorel::test {

void PlayLink(AppState& state, MainWindow& window, const Text& url);

}  // namespace vorel::test
