// Runs a command-line tool found on PATH and waits for it.
#pragma once

#include <string>
#include <vector>

namespace vorel::test {

// Runs `args[0]` (looked up on PATH) with `args`, standard input and output on
// /dev/null and standard error shared with the test; its exit status, or -1 when it
// could not be started or did not exit normally.
int RunTool(const std::vector<std::string>& args);

}  // namespace vorel::test
