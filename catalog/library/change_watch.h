// Tells when something changes in the music folders, through inotify: a watch on every
// folder for files and folders created, written, moved, removed or retimed. It does not
// say what changed; the library rescans (which reads only what changed).
//
// The kernel limits the number of watches (fs.inotify.max_user_watches); when a folder
// cannot be watched, `complete()` turns false and the library falls back to rescanning
// at a short period.
#pragma once

#include <string>

#include "platform/base/unique_fd.h"

namespace catalog {

class ChangeWatch {
 public:
  ChangeWatch();

  bool available() const { return static_cast<bool>(fd_); }
  // Whether every folder handed to Watch is watched.
  bool complete() const { return complete_; }
  int fd() const { return fd_.get(); }

  // Watches `folder` (an absolute path) besides those watched already; false when it
  // could not be watched (the first such failure is kept in failure()).
  bool Watch(const std::string& folder);
  const std::string& failure() const { return failure_; }

  // Reads the pending events without blocking; true when there was any.
  bool Drain();

 private:
  vorel::platform::UniqueFd fd_;
  bool complete_ = true;
  std::string failure_;
};

}  // namespace catalog
