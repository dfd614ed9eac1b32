// This process's memory figures, as /proc/self/status gives them.
#pragma once

#include <string_view>

namespace vorel::test {

// The value of `field` ("VmRSS" resident now, "VmHWM" the peak) in kilobytes; -1 when the
// field is not there.
long StatusKilobytes(std::string_view field);
// The same for the process `pid` (-1: this one).
long StatusKilobytes(int pid, std::string_view field);

}  // namespace vorel::test
