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
// AT_FDCWD) for listing. On failure `error` is errno.
UniqueFd OpenFolder(int parentFd, const char* name, int& error) {
  UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) error = errno;
  return fd;
}

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

class Walker {
 public:
  Walker(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
         const WarningSink& warn)
      : root_(root), options_(options), visit_(visit), warn_(warn) {}

  void AddExcluded(const FolderId& id) { excluded_.insert(id); }
  bool IsExcluded(const FolderId& id) const { return excluded_.contains(id); }

  void Walk(const UniqueFd& folder, const FolderId& id) {
    walked_.insert(id);
    ancestors_.push_back(id);
    WalkFolderEntries(folder.get());  // the folder stays open while the folders inside are walked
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

  // The entries of the folder, hidden ones left out, sorted by name. Read with
  // getdents64 into one buffer shared by the whole walk (readdir would cost two more
  // system calls per folder to set up its DIR).
  std::vector<Entry> List(int folderFd) {
    std::vector<Entry> entries;
    while (true) {
      const ssize_t got = ::getdents64(folderFd, buffer_.data(), buffer_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        Warn(prefix_, "cannot list the whole folder: " + ErrorText(errno));
        break;
      }
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
        at += entry->d_reclen;
        if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
        entries.push_back({entry->d_name, entry->d_type});
      }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

  bool MayRead(int folderFd, const char* name, const struct stat& st) const {
    if (st.st_mode & S_IROTH) return true;
    return ::faccessat(folderFd, name, R_OK, AT_EACCESS) == 0;
  }

  void WalkFolderEntries(int folderFd) {
    const std::vector<Entry> entries = List(folderFd);
    const std::size_t prefixLength = prefix_.size();
    for (const Entry& entry : entries) {
      const bool knownFile = entry.type == DT_REG;
      if (knownFile && options_.acceptName && !options_.acceptName(entry.name)) continue;
      struct stat st {};
      if (::fstatat(folderFd, entry.name.c_str(), &st, 0) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == EACCES && ::fstatat(folderFd, entry.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == EACCES) {  // the folder can be listed but not searched: no entry of it can be read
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
    const UniqueFd folder = OpenFolder(parentFd, name.c_str(), openError);
    if (!folder.valid()) {
      Warn(prefix_ + name, "cannot read folder: " + ErrorText(openError));
      return;
    }
    const std::size_t prefixLength = prefix_.size();
    prefix_.append(name).push_back('/');
    Walk(folder, id);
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
  std::vector<char> buffer_ =
      std::vector<char>(64 * 1024);  // for getdents64; the heap aligns it for dirent64
};

}  // namespace

bool WalkFolder(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
                const WarningSink& warn, std::string& error) {
  int openError = 0;
  UniqueFd folder = OpenFolder(AT_FDCWD, root.c_str(), openError);
  struct stat st {};
  if (folder.valid() && ::fstat(folder.get(), &st) != 0) {
    openError = errno;
    folder = UniqueFd();
  }
  if (!folder.valid()) {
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
  walker.Walk(folder, IdOf(st));
  return true;
}

}  // namespace catalog
