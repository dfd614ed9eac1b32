// Opens or closes the tray of the computer's CD drive: the first of `devices` that can
// be opened (the computer's: /dev/cdrom, then /dev/sr0). False when there is no drive or
// it refuses.
#pragma once

#include <string>
#include <vector>

namespace vorel::platform {

std::vector<std::string> ComputerCdDevices();

bool SetCdDoor(bool open, const std::vector<std::string>& devices);

}  // namespace vorel::platform
