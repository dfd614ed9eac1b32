// The user's folders as freedesktop.org names them.
//
// HomeFolder: $HOME when it is an absolute path, else "" (no home).
// UserDir("MUSIC"), UserDir("DOWNLOAD"), ...: the folder that the line
// XDG_<NAME>_DIR="..." of the user-dirs file gives ($XDG_CONFIG_HOME/user-dirs.dirs when
// that variable is an absolute path, else ~/.config/user-dirs.dirs). A value is either
// "$HOME/relative/path" or "/absolute/path"; a backslash takes the byte after it as it is.
// nullopt when the file, the line or a usable value is missing. The home folder itself
// ("$HOME" or "$HOME/") is what the user sets when there is no such folder: it comes
// back as the home folder, for the caller to tell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorel::platform {

std::string HomeFolder();

// An XDG base folder: the value of `variable` (XDG_STATE_HOME, XDG_CACHE_HOME, ...) when
// it is an absolute path, else `homeFallback` (".local/state") in the home folder (in "."
// when there is no home).
std::string XdgBaseDir(const char* variable, std::string_view homeFallback);
std::optional<std::string> UserDir(std::string_view name);

// Whether two paths name the same folder (both exist and are one directory).
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace vorel::platform
