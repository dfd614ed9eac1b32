// One folder of a walk, listed and looked up: what the walk needs of each entry, so that
// it can decide on the entries without touching the file system again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

struct ListedEntry {
  enum class Kind : std::uint8_t { kFile, kFolder, kOther };
  std::string name;  // bytes as on disk
  Kind kind = Kind::kOther;
  int error = 0;  // errno of the lookup (the entry, or a link's target, cannot be read); 0 when it worked
  bool readable = true;  // kFile: the process may read it
  dev_t device = 0;      // kFolder and kFile: its identity, links followed
  ino_t inode = 0;
  std::uint64_t size = 0;  // kFile
  std::int64_t mtimeNs = 0;
};

struct FolderListing {
  int openError = 0;    // errno when the folder could not be opened (nothing else is set)
  int listError = 0;    // errno when listing it failed part way (the entries hold the part read)
  int searchError = 0;  // errno when it could be listed but its entries not looked up (no entries)
  std::vector<ListedEntry> entries;  // hidden ones left out, sorted by name bytes
};

// Lists the folder `prefix` ("" for the root, else "A/B/") under `rootFd` and looks each
// entry up, links followed (one fstatat each). Files whose name `acceptName` (when set)
// refuses are left out, without a lookup when the listing already says they are files.
// `buffer` is scratch space for getdents64, reused from call to call.
FolderListing ListFolder(int rootFd, const std::string& prefix,
                         const std::function<bool(std::string_view)>& acceptName, std::vector<char>& buffer);

}  // namespace catalog
