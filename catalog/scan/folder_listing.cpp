#include "catalog/scan/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

// Files readable by everyone need no further question; others are asked of the kernel
// with the effective ids.
bool MayRead(int folderFd, const char* name, const struct stat& st) {
  if (st.st_mode & S_IROTH) return true;
  return ::faccessat(folderFd, name, R_OK, AT_EACCESS) == 0;
}

struct RawEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// The folder's entries, hidden ones left out, sorted. Read with getdents64 (readdir would
// cost two more system calls per folder to set up its DIR).
std::vector<RawEntry> ReadEntries(int folderFd, std::vector<char>& buffer, int& listError) {
  std::vector<RawEntry> entries;
  if (buffer.size() < kBufferBytes) buffer.resize(kBufferBytes);  // the heap aligns it for dirent64
  while (true) {
    const ssize_t got = ::getdents64(folderFd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      listError = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
      entries.push_back({entry->d_name, entry->d_type});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

FolderListing ListFolder(int rootFd, const std::string& prefix,
                         const std::function<bool(std::string_view)>& acceptName, std::vector<char>& buffer) {
  FolderListing listing;
  const vorel::platform::UniqueFd folder(
      ::openat(rootFd, prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!folder) {
    listing.openError = errno;
    return listing;
  }
  const std::vector<RawEntry> raw = ReadEntries(folder.get(), buffer, listing.listError);
  listing.entries.reserve(raw.size());
  for (const RawEntry& entry : raw) {
    const bool knownFile = entry.type == DT_REG;
    if (knownFile && acceptName && !acceptName(entry.name)) continue;
    ListedEntry listed;
    listed.name = entry.name;
    struct stat st {};
    if (::fstatat(folder.get(), entry.name.c_str(), &st, 0) != 0) {
      const int error = errno;
      struct stat link {};
      if (error == EACCES && ::fstatat(folder.get(), entry.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == EACCES) {  // the folder can be listed but not searched: no entry of it can be read
        listing.searchError = error;
        listing.entries.clear();
        return listing;
      }
      listed.error = error;  // gone since the listing, a dangling link, a target out of reach
    } else if (S_ISDIR(st.st_mode)) {
      listed.kind = ListedEntry::Kind::kFolder;
      listed.device = st.st_dev;
      listed.inode = st.st_ino;
    } else if (S_ISREG(st.st_mode)) {
      if (!knownFile && acceptName && !acceptName(entry.name)) continue;
      listed.kind = ListedEntry::Kind::kFile;
      listed.device = st.st_dev;
      listed.inode = st.st_ino;
      listed.readable = MayRead(folder.get(), entry.name.c_str(), st);
      listed.size = static_cast<std::uint64_t>(st.st_size);
      listed.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    } else {
      continue;  // sockets, pipes, devices
    }
    listing.entries.push_back(std::move(listed));
  }
  return listing;
}

}  // namespace catalog
