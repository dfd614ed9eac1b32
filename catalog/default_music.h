// What the service serves when it is started without --music and --site.
//
// The user's music folder (XDG_MUSIC_DIR of the user-dirs file) when it exists and is
// not the home folder. Otherwise the sample library, with its folder "wy" given to the
// site key wy: the one installed beside the program (BIN/../share/vorel/sample-music,
// /usr/share/vorel/sample-music for /usr/bin/vorel-catalog) when it is there, else the
// one the build made (a program run from the build tree).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace catalog {

struct DefaultMusic {
  std::vector<std::string> musicDirs;
  std::vector<std::pair<std::string, std::string>> siteDirs;  // site key, folder
};

DefaultMusic ChooseDefaultMusic();

// The sample library's folder by the rule above.
std::string SampleMusicDir();

}  // namespace catalog
