#include "catalog/scan/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "catalog/scan/unique_fd.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(id.device));
  }
};

using FolderIdSet = std::unordered_set<FolderId, FolderIdHash>;

FolderId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// Opens the folder `name` under `parentFd` (or `name` itself when `parentFd` is
// AT_FDCWD) for listing; the DIR owns the descriptor. On failure `error` is errno.
DirHandle OpenFolder(int parentFd, const char* name, int& error) {
  UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    error = errno;
    return nullptr;
  }
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) {
    error = errno;
    return nullptr;
  }
  fd.Release();
  return DirHandle(dir);
}

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

class Walker {
 public:
  Walker(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
         const WarningSink& warn)
      : root_(root), options_(options), visit_(visit), warn_(warn) {}

  void AddExcluded(const FolderId& id) { excluded_.insert(id); }
  bool IsExcluded(const FolderId& id) const { return excluded_.contains(id); }

  void Walk(DirHandle dir, const FolderId& id) {
    if (options_.onFolder) {
      std::string folder = root_;
      if (!prefix_.empty()) {
        if (!folder.ends_with('/')) folder.push_back('/');
        folder.append(prefix_, 0, prefix_.size() - 1);
      }
      options_.onFolder(folder);
    }
    walked_.insert(id);
    ancestors_.push_back(id);
    WalkFolderEntries(dir.get());  // keeps the folder open while it walks the folders inside
    ancestors_.pop_back();
  }

 private:
  void Warn(std::string_view relative, std::string_view what) {
    if (!warn_) return;
    std::string shown = root_;
    if (!relative.empty()) {
      if (shown.empty() || shown.back() != '/') shown.push_back('/');
      shown.append(relative);
    }
    if (!shown.empty() && shown.back() == '/' && shown.size() > 1) shown.pop_back();
    warn_("skipping " + MakeValidUtf8(shown) + ": " + std::string(what));
  }

  std::vector<Entry> List(DIR* dir) {
    std::vector<Entry> entries;
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) {
        if (errno != 0) Warn(prefix_, "cannot list the whole folder: " + ErrorText(errno));
        break;
      }
      if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
      entries.push_back({entry->d_name, entry->d_type});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

  bool MayRead(int folderFd, const char* name, const struct stat& st) const {
    if (st.st_mode & S_IROTH) return true;
    return ::faccessat(folderFd, name, R_OK, AT_EACCESS) == 0;
  }

  void WalkFolderEntries(DIR* dir) {
    const int folderFd = ::dirfd(dir);
    const std::vector<Entry> entries = List(dir);
    const std::size_t prefixLength = prefix_.size();
    for (const Entry& entry : entries) {
      const bool knownFile = entry.type == DT_REG;
      if (knownFile && options_.acceptName && !options_.acceptName(entry.name)) continue;
      struct stat st {};
      if (::fstatat(folderFd, entry.name.c_str(), &st, 0) != 0) {
        const int error = errno;
        if (error == EACCES) {  // the folder can be listed but not searched
          Warn(prefix_, "cannot read folder: " + ErrorText(error));
          return;
        }
        Warn(prefix_ + entry.name, "cannot read: " + ErrorText(error));
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        EnterFolder(folderFd, entry.name, IdOf(st));
      } else if (S_ISREG(st.st_mode)) {
        if (!knownFile && options_.acceptName && !options_.acceptName(entry.name)) continue;
        if (!MayRead(folderFd, entry.name.c_str(), st)) {
          Warn(prefix_ + entry.name, "cannot read file: " + ErrorText(EACCES));
          continue;
        }
        WalkedFile file;
        file.relativePath.reserve(prefixLength + entry.name.size());
        file.relativePath.append(prefix_).append(entry.name);
        file.size = static_cast<std::uint64_t>(st.st_size);
        file.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        visit_(std::move(file));
      }
    }
  }

  void EnterFolder(int parentFd, const std::string& name, const FolderId& id) {
    if (excluded_.contains(id)) return;
    if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
      Warn(prefix_ + name, "the folder holds itself (a symbolic link loop)");
      return;
    }
    if (walked_.contains(id)) {
      Warn(prefix_ + name, "the folder was already walked under another name");
      return;
    }
    if (static_cast<int>(ancestors_.size()) >= kMaxWalkDepth) {
      Warn(prefix_ + name, "folders nested too deep");
      return;
    }
    int openError = 0;
    DirHandle dir = OpenFolder(parentFd, name.c_str(), openError);
    if (!dir) {
      Warn(prefix_ + name, "cannot read folder: " + ErrorText(openError));
      return;
    }
    const std::size_t prefixLength = prefix_.size();
    prefix_.append(name).push_back('/');
    Walk(std::move(dir), id);
    prefix_.resize(prefixLength);
  }

  const std::string& root_;
  const WalkOptions& options_;
  const WalkVisitor& visit_;
  const WarningSink& warn_;
  FolderIdSet excluded_;
  FolderIdSet walked_;
  std::vector<FolderId> ancestors_;
  std::string prefix_;  // the current folder's path under the root, ending in '/' (empty at the root)
};

}  // namespace

bool WalkFolder(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
                const WarningSink& warn, std::string& error) {
  int openError = 0;
  DirHandle dir = OpenFolder(AT_FDCWD, root.c_str(), openError);
  struct stat st {};
  if (dir && ::fstat(::dirfd(dir.get()), &st) != 0) {
    openError = errno;
    dir.reset();
  }
  if (!dir) {
    error = "cannot read folder " + MakeValidUtf8(root) + ": " + ErrorText(openError);
    return false;
  }
  Walker walker(root, options, visit, warn);
  for (const std::string& excluded : options.excluded) {
    struct stat excludedSt {};
    if (::stat(excluded.c_str(), &excludedSt) == 0 && S_ISDIR(excludedSt.st_mode))
      walker.AddExcluded(IdOf(excludedSt));
  }
  if (walker.IsExcluded(IdOf(st))) return true;
  walker.Walk(std::move(dir), IdOf(st));
  return true;
}

}  // namespace catalog
