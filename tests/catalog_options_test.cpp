// vorel-catalog's command line, run as its own process: --help, and options that are
// unknown, lack their value or are out of range, each refused with its reason before
// anything starts.
#include <gtest/gtest.h>

#include <string>

#include "support/catalog_server.h"
#include "support/temp_dir.h"

namespace vorel::test {
namespace {

// The help run gets a private, empty state folder, so the last check can show that --help writes
// nothing there. Exit status 0 and an empty error stream set it apart from a refused command line.
TEST(CatalogOptionsTest, HelpListsTheOptionsAndStartsNothing) {
  TempDir state("vorel-options-state");
  const CatalogRun run = RunCatalogToEnd("--state-dir '" + state.path() + "' --help", 30);
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 matches only at the very start, so the usage line must open the output,
  // not merely appear in it.
  EXPECT_EQ(run.output.rfind("Usage: vorel-catalog", 0), 0u) << run.output;
  for (const char* option : {"--music", "--site", "--state-dir", "--index", "--listen", "--port",
                             "--host-name", "--page-size", "--cache-dir", "--cache-size"}) {
    // Each option must stand after two blanks and before one, as in an indented table, so "--port"
    // inside some longer word would not pass.
    EXPECT_NE(run.output.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(SortedFileNames(state.path()).empty());  // no certificate, no index
}

// Status 2 marks a command line that is refused. Status 1 marks a well-formed one that then fails
// on the file system, as the missing music folder does.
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
    // Every run puts --port 0 and its own state folder before the case's arguments. A lone
    // "--port" therefore comes last and lacks its value, and "--port 65536" overrides the valid
    // port given first.
    const CatalogRun run = RunCatalogToEnd("--port 0 --state-dir '" + state.path() + "' " + c.arguments, 60);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.errors.find("vorel-catalog: " + c.says), std::string::npos)
        << c.arguments << ": " << run.errors;
    // Only a refused command line (status 2) must point at --help; the failing music folder does
    // not.
    if (c.status == 2) {
      EXPECT_NE(run.errors.find("Try vorel-catalog --help"), std::string::npos) << c.arguments;
    }
    // No "listening on" among the errors shows the service never reached serving.
    EXPECT_EQ(run.errors.find("listening on"), std::string::npos) << c.arguments;
  }
}

}  // namespace
}  // namespace vorel::test
