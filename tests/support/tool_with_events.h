// Runs a command-line tool (looked up on PATH) while this process's Qt event loop keeps
// running, for tools that talk back to the program under test (D-Bus clients, say), and
// returns what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace vorel::test {

struct ToolOutput {
  int exitCode = -1;  // -1: it could not be started, crashed or did not end in time
  std::string out;
  std::string err;
};

ToolOutput RunToolWithEvents(const std::vector<std::string>& args);

// Standard output without its trailing line break.
std::string Trimmed(std::string text);

}  // namespace vorel::test
