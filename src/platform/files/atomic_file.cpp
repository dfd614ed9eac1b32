/*
 * Writes a file through a uniquely named temporary in the target's folder, then fsyncs, closes and
 * renames it over the target. The constructor makes the temporary, Write appends to it and Commit
 * publishes it. Discard, which the destructor also runs, removes any temporary still left. failed_
 * keeps ok() false after a failed write or commit, so later calls refuse. WriteWholeFileUtf8
 * splits a path into folder and leaf and runs that sequence once.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace vorel::platform {
namespace {

constexpr int kNameAttempts = 100;

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded once per thread from random_device.
  thread_local std::mt19937 generator{std::random_device{}()};
  // sizeof kLetters counts the closing NUL, so its 63 minus 2 gives index 61, the last of the 62
  // characters.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(8, ' ');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

}  // namespace

// An empty folder means the current directory.
AtomicFile::AtomicFile(const std::string& folder) : folder_(folder.empty() ? "." : folder) {
  // Created with mode 0666, which the system masks with the umask, as for any new file.
  for (int attempt = 0; attempt < kNameAttempts && !fd_; ++attempt) {
    std::string path = folder_ + "/.vorel-download-" + RandomSuffix();
    // O_EXCL fails with EEXIST when the name is taken, and only then is a new name tried. Any
    // other error, or 100 collisions, leaves fd_ empty and ok() false.
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_) {
      tempPath_ = std::move(path);
    } else if (errno != EEXIST) {
      break;
    }
  }
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (!ok()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_.get(), p, size);
    if (n < 0) {
      // A write cut short by a signal is tried again; a partial write goes on from where it
      // stopped.
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit(const std::string& name) {
  if (!ok() || name.empty()) return false;
  const std::string target = folder_ + "/" + name;
  // A file that is replaced keeps its permissions.
  struct stat existing {};
  // stat follows links, and only a regular file's permission bits are copied.
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(fd_.get(), existing.st_mode & 0777);
  }
  // Closed here, not by the owner, because a failing close means the bytes may not be on disk.
  const bool synced = ::fsync(fd_.get()) == 0;
  if (!synced) fd_.reset();
  // release hands the descriptor to close so that UniqueFd does not close it a second time. fd_ is
  // empty afterwards, so ok() is false and a second Commit returns false.
  if (!synced || ::close(fd_.release()) != 0) {
    failed_ = true;
    return false;
  }
  // The temporary is in the same folder, so rename replaces the target in one step. On failure the
  // temporary is kept for Discard to remove.
  if (::rename(tempPath_.c_str(), target.c_str()) != 0) {
    failed_ = true;
    return false;
  }
  // Clearing the path stops Discard from unlinking the committed file.
  tempPath_.clear();
  return true;
}

void AtomicFile::Discard() {
  fd_.reset();
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool WriteWholeFileUtf8(const std::string& name, std::string_view bytes) {
  if (name.empty()) return false;
  const auto slash = name.rfind('/');
  // "a.txt" gives "." and "a.txt", "/a.txt" gives "/" and "a.txt". A name ending in "/" gives an
  // empty leaf, which Commit refuses.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  AtomicFile file(folder);
  // On any failure the destructor removes the temporary.
  return file.Write(bytes.data(), bytes.size()) && file.Commit(leaf);
}

}  // namespace vorel::platform
