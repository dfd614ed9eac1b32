// vorel-catalog as a process: its command line (--help, and options that are unknown,
// lack their value or are out of range, each refused with its reason before anything
// starts), and a stop asked for while it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/unique_fd.h"
#include "support/catalog_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vorel::test {
namespace {

TEST(CatalogOptionsTest, HelpListsTheOptionsAndStartsNothing) {
  TempDir state("vorel-options-state");
  const CatalogRun run = RunCatalogToEnd("--state-dir '" + state.path() + "' --help", 30);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.rfind("Usage: vorel-catalog", 0), 0u) << run.output;
  for (const char* option : {"--music", "--site", "--state-dir", "--index", "--listen", "--port",
                             "--host-name", "--page-size", "--cache-dir", "--cache-size"}) {
    EXPECT_NE(run.output.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(SortedFileNames(state.path()).empty());  // no certificate, no index
}

TEST(CatalogOptionsTest, BadOptionsAreRefusedWithTheirReason) {
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"--nope", 2, "unknown option: --nope"},
      {"--port", 2, "--port needs a value"},
      {"--music ''", 2, "--music needs a value"},
      {"--port 65536", 2, "--port takes a number from 0 to 65535"},
      {"--port -1", 2, "--port takes a number from 0 to 65535"},
      {"--port 80x", 2, "--port takes a number from 0 to 65535"},
      {"--page-size 0", 2, "--page-size takes a number from 1 to 1000"},
      {"--page-size 1001", 2, "--page-size takes a number from 1 to 1000"},
      {"--cache-size 2X", 2, "--cache-size takes a size"},
      {"--cache-size 99999999999999999999", 2, "--cache-size takes a size"},
      {"--site nope=/tmp", 2, "--site takes KEY=FOLDER"},
      {"--site wy=", 2, "--site takes KEY=FOLDER"},
      {"--listen 'a b'", 2, "--listen takes an address"},
      {"--host-name 'evil\";'", 2, "--host-name takes a host name or an IP address"},
      {"--music /nonexistent/vorel-folder", 1, "not a folder: /nonexistent/vorel-folder"},
  };
  for (const Case& c : cases) {
    TempDir state("vorel-options-state");
    const CatalogRun run = RunCatalogToEnd("--port 0 --state-dir '" + state.path() + "' " + c.arguments, 60);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.errors.find("vorel-catalog: " + c.says), std::string::npos)
        << c.arguments << ": " << run.errors;
    if (c.status == 2) {
      EXPECT_NE(run.errors.find("Try vorel-catalog --help"), std::string::npos) << c.arguments;
    }
    EXPECT_EQ(run.errors.find("listening on"), std::string::npos) << c.arguments;
  }
}

// Whether a thread of process `pid` waits to write into a full pipe.
bool WritingIntoAFullPipe(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    std::getline(wchan, where);
    if (where.find("pipe_write") != std::string::npos) return true;
  }
  return false;
}

TEST(CatalogProcessTest, AStopAskedForWhileItStartsStopsItOnceItServes) {
  TempDir state("vorel-early-stop");
  // Its log goes into a pipe that is full from the start, so the service is held up at
  // its first line, before it serves; SIGTERM comes then. It must neither die of it nor
  // lose it: it starts serving, then stops with exit status 0.
  const std::string fifo = state.path() + "/log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const platform::UniqueFd log(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(log);
  platform::UniqueFd logWriter(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(logWriter);
  ::fcntl(log.get(), F_SETPIPE_SZ, 4096);
  const std::string fill(4096, '.');
  while (::write(logWriter.get(), fill.data(), fill.size()) > 0) {
  }
  ::fcntl(logWriter.get(), F_SETFL, 0);  // the service writes as usual: it waits while the pipe is full

  const std::vector<std::string> args = {VOREL_CATALOG_EXE,       "--port",     "0",
                                         "--state-dir",           state.path(), "--cache-dir",
                                         state.path() + "/cache", "--music",    SampleMusicDir()};
  const pid_t pid = SpawnProcess(args, -1, logWriter.get());
  logWriter.reset();
  ASSERT_GT(pid, 0);

  EXPECT_TRUE(WaitUntil([&] { return WritingIntoAFullPipe(pid); }, std::chrono::seconds(60)));
  ::kill(pid, SIGTERM);
  std::string logged;
  int status = 0;
  const bool ended = WaitUntil(
      [&] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(log.get(), buffer, sizeof buffer)) > 0)
          logged.append(buffer, static_cast<std::size_t>(got));
        return ::waitpid(pid, &status, WNOHANG) == pid;
      },
      std::chrono::seconds(60));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "it did not stop";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(logged.find("listening on"), std::string::npos) << logged;
}

}  // namespace
}  // namespace vorel::test
