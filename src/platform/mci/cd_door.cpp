/*
 * Tries each device path in order and ejects or closes the tray through the first one that opens,
 * returning whether that ioctl succeeded; an ioctl failure ends the search.
 */
#include "platform/mci/cd_door.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/base/unique_fd.h"

namespace vorel::platform {

std::vector<std::string> ComputerCdDevices() { return {"/dev/cdrom", "/dev/sr0"}; }

bool SetCdDoor(bool open, const std::vector<std::string>& devices) {
  for (const std::string& device : devices) {
    const UniqueFd fd(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    return ::ioctl(fd.get(), open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
  }
  return false;
}

}  // namespace vorel::platform
