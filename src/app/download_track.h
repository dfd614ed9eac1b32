// 下载: saves the media address that 播放 resolved under the keyword followed by ".mp3"
// in the current directory (the program's folder) or, when no file can be made there, in
// the user's download folder (download_folder.h). While the download waits the window
// paints and ticks; closing it gives the download up: the partial file is removed and an
// existing file of that name stays as it was.
#pragma once

#include "app/app_state.h"
#include "app/main_window.h"

namespace vorel {

void DownloadTrack(AppState& state, MainWindow& window);

}  // namespace vorel
