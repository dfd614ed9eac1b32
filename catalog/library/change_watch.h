// Tells when something changes in the music folders, through inotify: a watch on every
// folder for files and folders created, written, moved, removed or retimed. It does not
// say what changed; the library rescans (which reads only what changed).
//
// The kernel limits the number of watches (fs.inotify.max_user_watches); when a folder
// cannot be watched, `complete()` turns false and the library falls back to rescanning
// at a short period.
#pragma once

#include <string>
#include <vector>

#include "platform/base/unique_fd.h"

namespace catalog {

class ChangeWatch {
 public:
  ChangeWatch();

  bool available() const { return static_cast<bool>(fd_); }
  // Whether every folder handed to Watch is watched.
  bool complete() const { return complete_; }
  int fd() const { return fd_.get(); }

  // Watches `folders` (absolute paths) besides those watched already; false when one
  // could not be watched, with `error` saying why (once).
  bool Watch(const std::vector<std::string>& folders, std::string& error);

  // Reads the pending events without blocking; true when there was any.
  bool Drain();

 private:
  vorel::platform::UniqueFd fd_;
  bool complete_ = true;
};

}  // namespace catalog
