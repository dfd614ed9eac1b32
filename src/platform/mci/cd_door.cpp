#include "platform/mci/cd_door.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/base/unique_fd.h"

namespace vorel::platform {

bool SetCdDoor(bool open) {
  for (const char* device : std::initializer_list<const char*>{"/dev/cdrom", "/dev/sr0"}) {
    const UniqueFd fd(::open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    return ::ioctl(fd.get(), open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
  }
  return false;
}

}  // namespace vorel::platform
