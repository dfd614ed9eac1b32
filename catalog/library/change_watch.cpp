/*
 * Watches the music folders through one non-blocking inotify descriptor: Watch adds a folder,
 * Drain empties the queue, and the first failure is kept while complete_ turns false so the caller
 * rescans on a timer.
 */
#include "catalog/library/change_watch.h"

#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace catalog {
namespace {

constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

}  // namespace

ChangeWatch::ChangeWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (!fd_) {
    // Without a descriptor no folder can be watched, so the watch is incomplete from the start.
    complete_ = false;
    failure_ = "cannot watch the music folders for changes: " + std::string(strerror(errno));
  }
}

bool ChangeWatch::Watch(const std::string& folder) {
  if (!fd_) return false;
  if (::inotify_add_watch(fd_.get(), folder.c_str(), kEvents) >= 0) return true;
  const int reason = errno;
  if (reason == ENOENT || reason == ENOTDIR) return true;  // gone since the walk: the next scan sees it
  // Only the first failure's message is kept; later ones only keep complete_ false.
  if (complete_) {
    failure_ =
        "cannot watch " + folder + " for changes: " + strerror(reason) +
        (reason == ENOSPC ? " (the system's limit of watched folders, fs.inotify.max_user_watches)" : "");
  }
  complete_ = false;
  return false;
}

bool ChangeWatch::Drain() {
  // Events are only counted, never parsed; the buffer is aligned as inotify requires for its event
  // records.
  alignas(inotify_event) char buffer[16 * 1024];
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got > 0) {
      any = true;
      continue;
    }
    // Non-blocking reads end with EAGAIN once the queue is empty; that, end of file and any other
    // error all stop the loop.
    if (got < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace catalog
