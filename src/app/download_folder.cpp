#include "app/download_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/base/user_dirs.h"

namespace vorel {
namespace {

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::vector<std::string> DownloadFolders() {
  std::vector<std::string> folders = {"."};
  const std::string home = platform::HomeFolder();
  for (const auto& candidate :
       {platform::UserDir("DOWNLOAD"), std::optional(home + "/Downloads"), std::optional(home)}) {
    if (candidate && !home.empty() && IsFolder(*candidate)) folders.push_back(*candidate);
  }
  return folders;
}

}  // namespace vorel
