/*
 * SpawnProcess starts a child with posix_spawnp. File actions point its three standard streams at
 * /dev/null or at given descriptors, and spawn attributes clear its signal mask and reset three
 * signal dispositions. RunTool spawns with standard output discarded and standard error shared. It
 * then waits for the child and turns the wait status into an exit code.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace vorel::test {

pid_t SpawnProcess(const std::vector<std::string>& args, int out, int err,
                   const std::vector<std::string>* environment) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  // The spawn API takes char*; these pointers stay valid while `args` lives, which covers the
  // spawn call.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is always /dev/null, so a tool reads end-of-file instead of the test's own
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A spawned child inherits this thread's mask and any ignored dispositions, which exec keeps.
  // LoopbackClient, for one, ignores SIGPIPE in the test process, so the three signals are set
  // back to their defaults here.
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> envp;
  if (environment) {
    for (const std::string& setting : *environment) envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : -1;
}

int RunTool(const std::vector<std::string>& args) {
  const pid_t pid = SpawnProcess(args, -1, STDERR_FILENO);
  if (pid < 0) return -1;
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, not its signal number.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vorel::test
