#include "support/process_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vorel::test {

long StatusKilobytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

}  // namespace vorel::test
