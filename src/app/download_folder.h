// Where 下载 may save, in order of preference: the program's own folder (the current
// directory, which start-up makes the program's folder: a program built from source
// saves beside itself, as it always has); then, for an installed program whose folder
// the user cannot write, the user's download folder: XDG_DOWNLOAD_DIR of the user-dirs
// file, else ~/Downloads, else the home folder. Folders that do not exist are left out;
// the first one in which the file can be made is the one. A program installed among the
// system's programs (/usr, /bin, /sbin, /opt) never saves beside itself, even for a user
// who could write there (root).
#pragma once

#include <string>
#include <vector>

namespace vorel {

std::vector<std::string> DownloadFolders();

// Whether `folder` (absolute) is where the system keeps installed programs.
bool IsSystemProgramFolder(const std::string& folder);

}  // namespace vorel
