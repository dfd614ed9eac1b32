/*
 * Lists the folders 下载 may try: the working directory first unless it lies under a system program
 * folder, then whichever of the user's download folders exist.
 */
#include "app/download_folder.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/base/user_dirs.h"

namespace vorel {
namespace {

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

bool IsSystemProgramFolder(const std::string& folder) {
  for (const std::string_view top : {"/usr", "/bin", "/sbin", "/opt"}) {
    // The prefix must end at a path boundary: "/usr" and "/usr/lib" match, "/usrdata" does not.
    if (folder.starts_with(top) && (folder.size() == top.size() || folder[top.size()] == '/')) return true;
  }
  return false;
}

std::vector<std::string> DownloadFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (!error && !IsSystemProgramFolder(here.string())) folders.push_back(".");
  const std::string home = platform::HomeFolder();
  for (const auto& candidate :
       {platform::UserDir("DOWNLOAD"), std::optional(home + "/Downloads"), std::optional(home)}) {
    // With no home folder known, no candidate is kept, not even the user-dirs one.
    if (candidate && !home.empty() && IsFolder(*candidate)) folders.push_back(*candidate);
  }
  return folders;
}

}  // namespace vorel
