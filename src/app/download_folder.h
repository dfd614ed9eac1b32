// Where 下载 may save, in order of preference: the program's own folder (the current
// directory, which start-up makes the program's folder: a program built from source
// saves beside itself, as it always has); then, for an installed program whose folder
// the user cannot write, the user's download folder: XDG_DOWNLOAD_DIR of the user-dirs
// file, else ~/Downloads, else the home folder. Folders that do not exist are left out;
// the first one in which the file can be made is the one.
#pragma once

#include <string>
#include <vector>

namespace vorel {

std::vector<std::string> DownloadFolders();

}  // namespace vorel
