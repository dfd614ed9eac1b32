/*
 * Tests AtomicFile and WriteWholeFileUtf8 in a folder under the system temp directory, named with
 * the process id and made anew before each test and removed after it. An AtomicFile is created on
 * a folder and takes writes, and only Commit puts the bytes under the target name. The tests check
 * that the target keeps its old bytes until the commit and that no extra entry is left behind,
 * whether the file is committed or dropped. They also check that a new file's mode follows the
 * umask and that a replaced file keeps its own mode.
 */
#include "platform/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using vorel::platform::AtomicFile;

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps copies of the test binary that run at the same time out of each other's
    // way.
    folder_ = fs::temp_directory_path() / ("vorel-atomic-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts the entries in the folder, so a temporary file left behind raises the count.
  size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {})); }

  fs::path folder_;
};

TEST_F(AtomicFileTest, CommitReplacesTheTargetWithTheCompleteBytes) {
  std::ofstream(folder_ / "song.mp3") << "old";
  {
    AtomicFile file(folder_.string());
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.Write("new ", 4));
    EXPECT_EQ(Read("song.mp3"), "old");  // untouched until the commit
    ASSERT_TRUE(file.Write("bytes", 5));
    ASSERT_TRUE(file.Commit("song.mp3"));
  }
  EXPECT_EQ(Read("song.mp3"), "new bytes");
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
}

TEST_F(AtomicFileTest, AWriterDroppedBeforeCommitLeavesNothingBehind) {
  std::ofstream(folder_ / "song.mp3") << "old";
  {
    AtomicFile file(folder_.string());
    ASSERT_TRUE(file.Write("partial", 7));
  }
  EXPECT_EQ(Read("song.mp3"), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
  struct Case {
    mode_t umask;
    std::optional<fs::perms> existing;  // the mode of the file that is replaced
    fs::perms expected;
  };
  using P = fs::perms;
  // A new file is expected to get 0666 less the umask, so umask 027 gives 0640; a replaced file
  // keeps its mode whatever the umask.
  const Case cases[] = {
      {022, std::nullopt, P(0644)}, {027, std::nullopt, P(0640)}, {077, std::nullopt, P(0600)},
      {002, std::nullopt, P(0664)}, {022, P(0600), P(0600)},      {077, P(0664), P(0664)},
      {022, P(0755), P(0755)},
  };
  const mode_t previous = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
    fs::remove(folder_ / "song.mp3");
    if (c.existing) {
      std::ofstream(folder_ / "song.mp3") << "old";
      fs::permissions(folder_ / "song.mp3", *c.existing);
    }
    ::umask(c.umask);
    AtomicFile file(folder_.string());
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit("song.mp3"));
    EXPECT_EQ(fs::status(folder_ / "song.mp3").permissions(), c.expected);
    EXPECT_EQ(Read("song.mp3"), "new");
  }
  ::umask(previous);
}

TEST_F(AtomicFileTest, WriteWholeFileCases) {
  using vorel::platform::WriteWholeFileUtf8;
  EXPECT_FALSE(WriteWholeFileUtf8("", "x"));
  EXPECT_TRUE(WriteWholeFileUtf8((folder_ / "百花香.mp3").string(), std::string("a\0b", 3)));
  EXPECT_EQ(Read("百花香.mp3"), std::string("a\0b", 3));
  // A name that is only an extension, with empty content, still produces a file.
  EXPECT_TRUE(WriteWholeFileUtf8((folder_ / ".mp3").string(), ""));
  EXPECT_EQ(Read(".mp3"), "");
  // A missing parent folder is not created, so the write fails.
  EXPECT_FALSE(WriteWholeFileUtf8((folder_ / "missing" / "x.mp3").string(), "x"));
  // Only the two successful writes left files; the failed ones created nothing.
  EXPECT_EQ(Entries(), 2u);
}

}  // namespace
