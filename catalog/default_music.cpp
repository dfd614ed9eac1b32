/*
 * Picks what is served by default. That is the XDG music folder, unless it is missing or is the
 * home folder itself. Otherwise it is the sample library, found relative to the running program
 * through /proc/self/exe, with the build-time VOREL_SAMPLE_MUSIC_DIR as the fallback.
 */
#include "catalog/default_music.h"

#include <filesystem>
#include <system_error>

#include "platform/base/user_dirs.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

// Uses the error_code form, so a missing or unreadable path gives false instead of throwing.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::string SampleMusicDir() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    // For example, /usr/bin/vorel-catalog gives /usr/share/vorel/sample-music.
    const fs::path installed = program.parent_path().parent_path() / "share/vorel/sample-music";
    if (IsFolder(installed)) return installed.string();
  }
  return VOREL_SAMPLE_MUSIC_DIR;
}

DefaultMusic ChooseDefaultMusic() {
  namespace platform = vorel::platform;
  const auto music = platform::UserDir("MUSIC");
  if (music && IsFolder(*music) && !platform::SameFolder(*music, platform::HomeFolder())) {
    return {{*music}, {}};
  }
  const std::string sample = SampleMusicDir();
  return {{sample}, {{"wy", sample + "/wy"}}};
}

}  // namespace catalog
