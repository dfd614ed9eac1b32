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

ChangeWatch::ChangeWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { complete_ = available(); }

bool ChangeWatch::Watch(const std::vector<std::string>& folders, std::string& error) {
  if (!fd_) {
    error = "cannot watch the music folders for changes: " + std::string(strerror(errno));
    complete_ = false;
    return false;
  }
  bool all = true;
  for (const std::string& folder : folders) {
    if (::inotify_add_watch(fd_.get(), folder.c_str(), kEvents) >= 0) continue;
    const int reason = errno;
    if (reason == ENOENT || reason == ENOTDIR) continue;  // gone since the walk: the next scan sees it
    if (all) {
      error =
          "cannot watch " + folder + " for changes: " + strerror(reason) +
          (reason == ENOSPC ? " (the system's limit of watched folders, fs.inotify.max_user_watches)" : "");
    }
    all = false;
  }
  if (!all) complete_ = false;
  return all;
}

bool ChangeWatch::Drain() {
  alignas(inotify_event) char buffer[16 * 1024];
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got > 0) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace catalog
