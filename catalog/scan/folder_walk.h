// Walks a music folder: every regular file below it, recursively, with its size and
// modification time. Symbolic links are followed. Hidden entries (names starting with
// ".") are left out; a folder that is an ancestor of itself (a symlink loop) or was
// already walked, and folders or files that cannot be read, are left out with one
// warning each; none of these stops the walk. Folders listed in `excluded` (by identity,
// however they are reached) are left out silently: they belong to another collection.
// Entries that are neither files nor folders (sockets, pipes, devices) are left out
// silently. Folders nested deeper than kMaxWalkDepth, or whose path under the root is
// longer than the system takes (PATH_MAX), are left out with a warning. Never writes
// anything.
//
// A file counts as readable when its mode lets everyone read it or the process may read
// it (access(2) with the effective ids); an access control list that denies one user
// alone goes unnoticed here and shows when the file is read.
//
// Speed: each folder is opened once relative to the root's descriptor and listed with
// getdents64, and its entries looked up relative to it (fstatat): one system call per
// entry and four per folder, no path rebuilding (folder_listing.h). No folder stays open
// while the folders inside it are walked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

inline constexpr int kMaxWalkDepth = 200;

struct WalkedFile {
  std::string relativePath;  // under the root, '/'-separated, bytes as on disk
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
  std::uint64_t device = 0;  // the file's identity (of a link's target)
  std::uint64_t inode = 0;
  // The names of its folder's files that WalkOptions::keepName kept (sorted by bytes),
  // shared by the files of one folder; null when it kept none.
  std::shared_ptr<const std::vector<std::string>> folderFiles;
};

struct WalkOptions {
  std::vector<std::string> excluded;  // folders to leave out
  // When set, only files whose name (the last piece, bytes as on disk) it accepts are
  // looked up and visited; the others cost nothing more than their listing (no stat).
  std::function<bool(std::string_view fileName)> acceptName;
  // When set, the names of a folder's files that acceptName refuses and this accepts
  // (such as cover pictures) are handed along with each file visited in that folder
  // (WalkedFile::folderFiles), still without a lookup.
  std::function<bool(std::string_view fileName)> keepName;
  // Called with the absolute path of each folder walked, the root included.
  std::function<void(const std::string& folder)> onFolder;
  // Called, besides the warning, for each entry left out because it cannot be read.
  std::function<void(std::string_view relativePath)> onUnreadable;
  // Called for each folder or entry that is there but cannot be opened, listed or looked
  // up now (not for one that is gone: ENOENT, ENOTDIR), with its path under the root (""
  // for the root itself): what lies at or below it is unknown, not absent.
  std::function<void(std::string_view relativePath)> onUnreachable;
};

using WalkVisitor = std::function<void(WalkedFile&&)>;
using WarningSink = std::function<void(const std::string& warning)>;

// Calls `visit` for each file, in an order that is the same from walk to walk of an
// unchanged folder: depth first, the entries of each folder sorted by their name's bytes.
// False (and `error` set) only when `root` itself is not a readable folder.
bool WalkFolder(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
                const WarningSink& warn, std::string& error);

}  // namespace catalog
