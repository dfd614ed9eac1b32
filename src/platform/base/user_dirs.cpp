/*
 * Finds the user's home and XDG base folders from the environment, and reads a named folder out of
 * the user-dirs file. UserDir gets the file's path through XdgBaseDir and checks each line with
 * QuotedValue for the XDG_<NAME>_DIR key. It turns each match into a path with ExpandedPath, and
 * the last matching line decides. SameFolder compares two paths by device and inode.
 */
#include "platform/base/user_dirs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace vorel::platform {
namespace {

// With XDG_CONFIG_HOME unset and HOME=/home/a this gives /home/a/.config/user-dirs.dirs; with no
// usable home it gives ./.config/user-dirs.dirs.
std::string UserDirsFile() { return XdgBaseDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs"; }

// The value of one line XDG_NAME_DIR="value" (surrounding blanks allowed), or nullopt
// when the line is another one or its value is not quoted.
std::optional<std::string> QuotedValue(std::string_view line, std::string_view key) {
  const auto start = line.find_first_not_of(" \t");
  // Only a prefix match here: a longer name such as XDG_MUSIC_DIRS then fails the '=' check, since
  // the next character is neither a blank nor '='.
  if (start == std::string_view::npos || line.substr(start, key.size()) != key) return std::nullopt;
  line.remove_prefix(start + key.size());
  // find_first_not_of gives npos when only blanks remain; std::min keeps remove_prefix in range
  // and empties the view.
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
  if (line.empty() || line.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '"') return value;
    // An escaped quote does not close the value. A backslash as the very last byte is kept as
    // itself, and the missing closing quote then gives nullopt.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  return std::nullopt;  // no closing quote
}

// "$HOME/Music" → HOME/Music, "/srv/music" as it is, anything else nothing; trailing
// slashes go.
std::optional<std::string> ExpandedPath(const std::string& value) {
  std::string path;
  // "$HOMEX" matches neither form. substr(5) keeps everything after "$HOME", so "$HOME/Music" with
  // home /home/a becomes /home/a/Music.
  if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
    const std::string home = HomeFolder();
    if (home.empty()) return std::nullopt;
    path = home + value.substr(5);
  } else if (!value.empty() && value.front() == '/') {
    path = value;
  } else {
    return std::nullopt;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty or relative HOME counts as no home.
  return home && *home == '/' ? std::string(home) : std::string();
}

std::string XdgBaseDir(const char* variable, std::string_view homeFallback) {
  const char* base = std::getenv(variable);
  if (base && *base == '/') return base;
  const std::string home = HomeFolder();
  return (home.empty() ? std::string(".") : home) + "/" + std::string(homeFallback);
}

std::optional<std::string> UserDir(std::string_view name) {
  const std::string file = UserDirsFile();
  if (file.empty()) return std::nullopt;
  // A file that cannot be opened fails the first getline, so nullopt comes back.
  std::ifstream in(file);
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  for (std::string line; std::getline(in, line);) {
    // A later matching line with an unusable value resets the result to nullopt, even after an
    // earlier good one.
    if (auto value = QuotedValue(line, key)) found = ExpandedPath(*value);  // the last line wins
  }
  return found;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // Only the first path is checked for S_ISDIR; the same device and inode make the second one the
  // same directory. stat follows symbolic links, so a link to the folder counts as the same
  // folder.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && S_ISDIR(first.st_mode) &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace vorel::platform
