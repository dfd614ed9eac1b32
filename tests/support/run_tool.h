// Starts programs for tests: a command-line tool found on PATH, waited for, or any
// program left running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorel::test {

// Starts `args` (args[0] looked up on PATH) with standard input from /dev/null, standard
// output and error on the descriptors `out` and `err` (-1: /dev/null), no signal blocked
// and SIGTERM, SIGINT and SIGPIPE at their default actions, and the environment
// `environment` ("NAME=VALUE" each; null: this process's); its process id, or -1.
pid_t SpawnProcess(const std::vector<std::string>& args, int out, int err,
                   const std::vector<std::string>* environment = nullptr);

// Runs `args[0]` (looked up on PATH) with `args`, standard input and output on
// /dev/null and standard error shared with the test; its exit status, or -1 when it
// could not be started or did not exit normally.
int RunTool(const std::vector<std::string>& args);

}  // namespace vorel::test
