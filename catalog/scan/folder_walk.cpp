/*
 * Walks a folder tree recursively with one Walker per WalkFolder call. WalkFolder opens the root
 * and turns the excluded folders into device and inode identities. Walker::Walk then lists each
 * folder through ListFolder, reports the entries it cannot read, hands each readable file to the
 * visitor and recurses into subfolders. The current path lives in prefix_, extended before a
 * recursion and cut back after it. ancestors_ (the chain of open levels) and walked_ (every folder
 * entered) let the walk skip loops and repeats. Walker holds references to WalkFolder's arguments
 * and locals, so it lives only within that call.
 */
#include "catalog/scan/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include "catalog/scan/error_text.h"
#include "catalog/scan/folder_listing.h"
#include "catalog/text/utf8.h"
#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    // Mixes the inode and the device into one 64-bit value before hashing, so equal inodes on
    // different devices hash apart.
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(id.device));
  }
};

using FolderIdSet = std::unordered_set<FolderId, FolderIdHash>;

class Walker {
 public:
  Walker(const std::string& root, int rootFd, const WalkOptions& options, const FolderIdSet& excluded,
         const WalkVisitor& visit, const WarningSink& warn)
      : root_(root), rootFd_(rootFd), options_(options), excluded_(excluded), visit_(visit), warn_(warn) {}

  // Walks the folder at prefix_, whose identity is `id`.
  void Walk(const FolderId& id) {
    std::vector<std::string> kept;
    std::function<bool(std::string_view)> accept = options_.acceptName;
    // The filter is wrapped only when both callbacks are set: a name refused by acceptName but
    // wanted by keepName is collected into kept while ListFolder runs. The lambda refers to kept,
    // a local, and is used only during that call.
    if (options_.keepName && accept) {
      accept = [this, &kept](std::string_view name) {
        if (options_.acceptName(name)) return true;
        if (options_.keepName(name)) kept.emplace_back(name);
        return false;
      };
    }
    const FolderListing listing = ListFolder(rootFd_, prefix_, accept, buffer_);
    std::shared_ptr<const std::vector<std::string>> folderFiles;
    if (!kept.empty()) {
      std::sort(kept.begin(), kept.end());
      // One vector per folder; every file of this folder shares the same pointer.
      folderFiles = std::make_shared<const std::vector<std::string>>(std::move(kept));
    }
    // A folder that cannot be opened is neither reported to onFolder nor marked as walked.
    if (listing.openError != 0) {
      Warn(prefix_, "cannot read folder: " + ErrorText(listing.openError));
      Unreachable(prefix_, listing.openError);
      return;
    }
    if (options_.onFolder) {
      // Example: root "/music" with prefix "A/B/" gives "/music/A/B"; a root already ending in '/'
      // gets no second slash.
      std::string folder = root_;
      if (!prefix_.empty()) {
        if (!folder.ends_with('/')) folder.push_back('/');
        folder.append(prefix_, 0, prefix_.size() - 1);
      }
      options_.onFolder(folder);
    }
    // Marked before its entries, so a link back to it from below is caught as a loop and any later
    // path to it as a repeat.
    walked_.insert(id);
    ancestors_.push_back(id);
    // A partial listing is warned about, but the entries that were read are still walked.
    if (listing.listError != 0) {
      Warn(prefix_, "cannot list the whole folder: " + ErrorText(listing.listError));
      Unreachable(prefix_, listing.listError);
    }
    if (listing.searchError != 0) {
      Warn(prefix_, "cannot read folder: " + ErrorText(listing.searchError));
      Unreachable(prefix_, listing.searchError);
    }
    const std::size_t prefixLength = prefix_.size();
    for (const ListedEntry& entry : listing.entries) {
      if (entry.error != 0) {
        Warn(prefix_ + entry.name, "cannot read: " + ErrorText(entry.error));
        Unreadable(prefix_ + entry.name);
        Unreachable(prefix_ + entry.name, entry.error);
      } else if (entry.kind == ListedEntry::Kind::kFolder) {
        const FolderId child{entry.device, entry.inode};
        if (!ShouldEnter(entry.name, child)) continue;
        // The prefix grows in place and is cut back to prefixLength afterwards, so each sibling
        // sees the same prefix.
        prefix_.append(entry.name).push_back('/');
        Walk(child);
        prefix_.resize(prefixLength);
      } else if (!entry.readable) {
        Warn(prefix_ + entry.name, "cannot read file: " + ErrorText(EACCES));
        Unreadable(prefix_ + entry.name);
        Unreachable(prefix_ + entry.name, EACCES);
      } else {
        WalkedFile file;
        file.relativePath.reserve(prefixLength + entry.name.size());
        file.relativePath.append(prefix_).append(entry.name);
        file.size = entry.size;
        file.mtimeNs = entry.mtimeNs;
        file.device = static_cast<std::uint64_t>(entry.device);
        file.inode = static_cast<std::uint64_t>(entry.inode);
        file.folderFiles = folderFiles;
        visit_(std::move(file));
      }
    }
    // Popped only after all entries, so siblings are not taken for loops; walked_ still remembers
    // the folder.
    ancestors_.pop_back();
  }

 private:
  void Unreadable(const std::string& relative) {
    if (options_.onUnreadable) options_.onUnreadable(relative);
  }

  // `relative` (a folder's ends in '/') is there but cannot be read for `error`.
  void Unreachable(std::string_view relative, int error) {
    // ENOENT and ENOTDIR mean the entry is gone rather than out of reach, so they are not
    // reported.
    if (!options_.onUnreachable || error == ENOENT || error == ENOTDIR) return;
    if (relative.ends_with('/')) relative.remove_suffix(1);
    options_.onUnreachable(relative);
  }

  void Warn(std::string_view relative, std::string_view what) {
    if (!warn_) return;
    std::string shown = root_;
    if (!relative.empty()) {
      if (shown.empty() || shown.back() != '/') shown.push_back('/');
      shown.append(relative);
    }
    // Example: root "/music" and relative "A/" show as "/music/A"; a root of "/" alone keeps its
    // slash.
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    warn_("skipping " + MakeValidUtf8(shown) + ": " + std::string(what));
  }

  // Whether the folder `name` of the current folder is to be walked; says why not where
  // that deserves a warning.
  bool ShouldEnter(const std::string& name, const FolderId& id) {
    // Excluded folders are left out silently, before any of the checks below can warn.
    if (excluded_.contains(id)) return false;
    const char* why = nullptr;
    if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
      why = "the folder holds itself (a symbolic link loop)";
    } else if (walked_.contains(id)) {
      why = "the folder was already walked under another name";
    } else if (static_cast<int>(ancestors_.size()) >= kMaxWalkDepth) {
      why = "folders nested too deep";
    }
    if (why) Warn(prefix_ + name, why);
    return why == nullptr;
  }

  const std::string& root_;
  const int rootFd_;
  const WalkOptions& options_;
  const FolderIdSet& excluded_;
  const WalkVisitor& visit_;
  const WarningSink& warn_;
  FolderIdSet walked_;
  std::vector<FolderId> ancestors_;
  std::string prefix_;        // the current folder's path under the root, ending in '/' (empty at the root)
  std::vector<char> buffer_;  // ListFolder's scratch space
};

}  // namespace

bool WalkFolder(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
                const WarningSink& warn, std::string& error) {
  // The root is opened once; every later lookup is relative to this descriptor, and fstat gives
  // its identity.
  const vorel::platform::UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!rootFd || ::fstat(rootFd.get(), &st) != 0) {
    // errno comes from whichever of open or fstat failed.
    error = "cannot read folder " + MakeValidUtf8(root) + ": " + ErrorText(errno);
    return false;
  }
  FolderIdSet excluded;
  for (const std::string& folder : options.excluded) {
    struct stat excludedSt {};
    // stat follows links; an excluded path that is missing or not a folder is ignored without a
    // warning.
    if (::stat(folder.c_str(), &excludedSt) == 0 && S_ISDIR(excludedSt.st_mode)) {
      excluded.insert({excludedSt.st_dev, excludedSt.st_ino});
    }
  }
  const FolderId rootId{st.st_dev, st.st_ino};
  // An excluded root visits nothing but still counts as success.
  if (excluded.contains(rootId)) return true;
  Walker walker(root, rootFd.get(), options, excluded, visit, warn);
  walker.Walk(rootId);
  return true;
}

}  // namespace catalog
