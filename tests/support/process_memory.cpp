/*
 * Finds a field of a process's /proc status file by its "NAME:" prefix and parses the number after
 * it.
 */
#include "support/process_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vorel::test {

long StatusKilobytes(std::string_view field) { return StatusKilobytes(-1, field); }

long StatusKilobytes(int pid, std::string_view field) {
  std::ifstream status(pid < 0 ? std::string("/proc/self/status")
                               : "/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 is a prefix test; strtol skips the blanks after the colon and stops at
    // the unit that follows.
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

}  // namespace vorel::test
