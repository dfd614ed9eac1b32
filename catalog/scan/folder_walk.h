// Walks a music folder: every regular file below it, recursively, with its size and
// modification time. Symbolic links are followed. Hidden entries (names starting with
// ".") are left out; a folder that is an ancestor of itself (a symlink loop) or was
// already walked, and folders or files that cannot be read, are left out with one
// warning each; none of these stops the walk. Folders listed in `excluded` (by identity,
// however they are reached) are left out silently: they belong to another collection.
// Never writes anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace catalog {

struct WalkedFile {
  std::string relativePath;  // under the root, '/'-separated, bytes as on disk
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
};

struct WalkOptions {
  std::vector<std::string> excluded;  // folders to leave out
  // Called with the absolute path of each folder walked, the root included.
  std::function<void(const std::string& folder)> onFolder;
};

using WalkVisitor = std::function<void(WalkedFile&&)>;
using WarningSink = std::function<void(const std::string& warning)>;

// Calls `visit` for each file, in an order that is the same from walk to walk of an
// unchanged folder. False (and `error` set) only when `root` itself is not a readable
// folder.
bool WalkFolder(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
                const WarningSink& warn, std::string& error);

}  // namespace catalog
