/*
 * Closes the previous descriptor unless it is none or the one now held.
 */
#include "platform/base/unique_fd.h"

#include <unistd.h>

namespace vorel::platform {

void UniqueFd::reset(int fd) {
  const int old = std::exchange(fd_, fd);
  if (old >= 0 && old != fd) ::close(old);
}

}  // namespace vorel::platform
