// The collection kept current by the real service, on real folders: it loses nothing.
// An index that cannot be written (a full disk) keeps serving what it last wrote and
// retries, with ids that stay unique; folders that cannot be read, or a disk that is not
// mounted, keep their songs; index rows with bad paths are never served; a rescan comes
// at once on SIGHUP, every minute when the folders cannot all be watched, and a restart
// serves what was indexed while it scans.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/unique_fd.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/result_page_rows.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

AudioRecipe Song(const std::string& artist, const std::string& title) {
  AudioRecipe recipe;
  recipe.kind = AudioKind::kMp3;
  recipe.seconds = 1;
  recipe.tags.artist = artist;
  recipe.tags.title = title;
  return recipe;
}

void Make(const fs::path& file, const std::string& artist, const std::string& title) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(MakeAudioFile(file, Song(artist, title))) << file;
}

std::vector<std::string> Names(const CatalogServer& server, const std::string& keyword) {
  return NameTexts(RowsOf(*ClientFor(server), "/?kw=" + keyword));
}

// The status of a GET of `url` (an address of `server`).
int StatusOf(const CatalogServer& server, const std::string& url) {
  auto res = ClientFor(server)->Get(url.substr(server.baseUrl().size()).c_str());
  return res ? res->status : 0;
}

// A tmpfs of `size` mounted on a fresh folder while it lives; `path()` is empty when this
// process may not mount one.
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& size) {
    if (dir_.path().empty()) return;
    const std::string point = dir_.path() + "/mount";
    fs::create_directory(point);
    if (::mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                ("size=" + size + ",mode=0700").c_str()) == 0)
      path_ = point;
  }
  ~TmpfsMount() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  const std::string& path() const { return path_; }
  bool Unmount() {
    const bool done = !path_.empty() && ::umount2(path_.c_str(), MNT_DETACH) == 0;
    if (done) path_.clear();
    return done;
  }

 private:
  TempDir dir_{"vorel-tmpfs"};
  std::string path_;
};

// Writes `file` until its file system has no room left.
void FillUp(const fs::path& file) {
  const std::string block(64 * 1024, 'x');
  const platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  for (std::size_t size = block.size();;) {
    const ssize_t written = ::write(fd.get(), block.data(), size);
    if (written > 0) continue;
    if (written < 0 && errno == ENOSPC && size > 1) {
      size = 1;  // the last bytes of the last page
      continue;
    }
    break;
  }
}

// The index id in a media address ("https://host/media/ID/NAME").
std::string MediaId(const std::string& url) {
  const std::size_t start = url.find("/media/") + 7;
  return url.substr(start, url.find('/', start) - start);
}

TEST(CatalogLibraryTest, AnIndexThatCannotBeWrittenKeepsServingWhatItWroteAndRetries) {
  TmpfsMount state("1m");
  if (state.path().empty()) GTEST_SKIP() << "this process may not mount a tmpfs";
  TempDir music("vorel-full-music");
  TempDir cache("vorel-full-cache");
  const fs::path root = music.path();
  Make(root / "A - First.mp3", "A", "First");
  CatalogServer server({{root.string()}, {"--cache-dir", cache.path()}, 0, state.path(), true});
  ASSERT_TRUE(server.running());

  FillUp(fs::path(state.path()) / "filler");
  Make(root / "B - Second.mp3", "B", "Second");
  Make(root / "C - Third.mp3", "C", "Third");
  EXPECT_NE(server.WaitForServiceLog("index write failed: ").find("; retrying"), std::string::npos);
  // What could not be written is not served: the songs as last written are.
  EXPECT_EQ(Names(server, ""), std::vector<std::string>{"A - First"});

  fs::remove(fs::path(state.path()) / "filler");
  EXPECT_FALSE(server.WaitForServiceLog("index written again").empty());
  Make(root / "D - Fourth.mp3", "D", "Fourth");
  ASSERT_TRUE(WaitUntil([&] { return Names(server, "").size() == 4; }))
      << testing::PrintToString(Names(server, ""));

  // Every song has a file of its own, and its link serves that file's bytes.
  std::set<std::string> ids;
  for (const char* file : {"A - First.mp3", "B - Second.mp3", "C - Third.mp3", "D - Fourth.mp3"}) {
    const std::string url = server.MediaUrl(file);
    ASSERT_NE(url.find("/media/"), std::string::npos) << file;
    EXPECT_TRUE(ids.insert(MediaId(url)).second) << file << " shares its id " << MediaId(url);
    auto res = ClientFor(server)->Get(url.substr(server.baseUrl().size()).c_str());
    ASSERT_TRUE(res && res->status == 200) << file;
    EXPECT_TRUE(res->body == ReadFileBytes(root / file)) << file;
  }
}

TEST(CatalogLibraryTest, AMusicFolderThatCannotBeOpenedKeepsItsSongs) {
  TempDir top("vorel-away");
  const fs::path root = fs::path(top.path()) / "lib";
  for (const char* name : {"One", "Two", "Three"})
    Make(root / ("Away - " + std::string(name) + ".mp3"), "Away", name);
  CatalogServer server(root.string());
  ASSERT_TRUE(server.running());
  const std::string media = server.MediaUrl("Away - One.mp3");
  ASSERT_EQ(StatusOf(server, media), 200);

  fs::rename(root, fs::path(top.path()) / "lib.away");  // a disk unmounted, a NAS asleep
  ::kill(server.pid(), SIGHUP);
  EXPECT_NE(
      server.WaitForServiceLog("keeping the 3 indexed files of " + root.string()).find("cannot be read"),
      std::string::npos);
  EXPECT_EQ(Names(server, "away").size(), 3u);
  EXPECT_EQ(StatusOf(server, media), 404);

  fs::rename(fs::path(top.path()) / "lib.away", root);
  Make(root / "Away - Four.mp3", "Away", "Four");
  // Only the new file is read: the three were never forgotten.
  EXPECT_NE(server.WaitForServiceLog("(1 new, 0 changed, 0 removed)").find("rescan done"), std::string::npos);
  EXPECT_EQ(Names(server, "away").size(), 4u);
  EXPECT_EQ(StatusOf(server, media), 200);
}

TEST(CatalogLibraryTest, AMusicFolderMissingAtStartKeepsItsSongs) {
  TempDir top("vorel-away-at-start");
  TempDir state("vorel-away-at-start-state");
  const fs::path root = fs::path(top.path()) / "lib";
  for (const char* name : {"One", "Two", "Three"})
    Make(root / ("Gone - " + std::string(name) + ".mp3"), "Gone", name);
  std::string media;
  {
    CatalogServer first({{root.string()}, {}, 0, state.path(), true});
    ASSERT_TRUE(first.running());
    media = first.MediaUrl("Gone - One.mp3");
    ASSERT_EQ(StatusOf(first, media), 200);
  }

  // The disk is not mounted when the service starts again.
  fs::rename(root, fs::path(top.path()) / "lib.away");
  CatalogServer second({{root.string()}, {}, 0, state.path(), true});
  ASSERT_TRUE(second.running());
  EXPECT_NE(
      second.WaitForServiceLog("keeping the 3 indexed files of " + root.string()).find("cannot be read"),
      std::string::npos);
  EXPECT_EQ(Names(second, "gone").size(), 3u);
  media = second.MediaUrl("Gone - One.mp3");
  EXPECT_EQ(StatusOf(second, media), 404);

  // Once it is back, only a file added meanwhile is read: the three were never forgotten.
  fs::rename(fs::path(top.path()) / "lib.away", root);
  Make(root / "Gone - Four.mp3", "Gone", "Four");
  ::kill(second.pid(), SIGHUP);
  EXPECT_NE(second.WaitForServiceLog("(1 new, 0 changed, 0 removed)").find("rescan done"), std::string::npos);
  EXPECT_EQ(StatusOf(second, media), 200);
  EXPECT_EQ(Names(second, "gone").size(), 4u);
}

TEST(CatalogLibraryTest, AMusicFolderMissingAtTheFirstStartIsRefused) {
  TempDir top("vorel-never-there");
  TempDir state("vorel-never-there-state");
  const std::string missing = top.path() + "/not-mounted";
  const CatalogRun run =
      RunCatalogToEnd("--port 0 --state-dir '" + state.path() + "' --music '" + missing + "'", 60);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("not a folder: " + missing + " (No such file or directory)"), std::string::npos)
      << run.errors;
}

TEST(CatalogLibraryTest, AFolderThatCannotBeReadKeepsItsSongsAndOneThatIsGoneLosesThem) {
  TempDir music("vorel-locked");
  const fs::path root = music.path();
  Make(root / "Locked" / "Locked - Song.mp3", "Locked", "Song");
  Make(root / "Gone" / "Gone - Song.mp3", "Gone", "Song");
  Make(root / "Open" / "Open - Song.mp3", "Open", "Song");
  // Run as root is, but without the right to read every file, so that a folder's mode
  // locks it.
  const std::vector<std::string> withoutFileRights = {
      "setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"};
  std::vector<std::string> probe = withoutFileRights;
  probe.push_back("true");
  if (RunTool(probe) != 0) GTEST_SKIP() << "this process cannot drop its file rights for the service";
  CatalogServer server({{root.string()}, {}, 0, "", true, withoutFileRights});
  ASSERT_TRUE(server.running());
  ASSERT_EQ(Names(server, "song").size(), 3u);
  const std::string locked = server.MediaUrl("Locked - Song.mp3");

  fs::permissions(root / "Locked", fs::perms::none);
  struct Unlock {
    fs::path folder;
    ~Unlock() { fs::permissions(folder, fs::perms::owner_all); }
  } unlock{root / "Locked"};
  fs::remove_all(root / "Gone");
  ::kill(server.pid(), SIGHUP);
  EXPECT_FALSE(server.WaitForServiceLog("(0 new, 0 changed, 1 removed)").empty());
  EXPECT_NE(server.WaitForServiceLog("keeping the 1 indexed files of " + (root / "Locked").string())
                .find("cannot be read"),
            std::string::npos);
  EXPECT_EQ(Names(server, "song"), (std::vector<std::string>{"Locked - Song", "Open - Song"}));
  EXPECT_EQ(StatusOf(server, locked), 404);

  fs::permissions(root / "Locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(WaitUntil([&] { return StatusOf(server, locked) == 200; }));
}

TEST(CatalogLibraryTest, AnEmptiedMusicFolderKeepsItsSongsUntilItsDiskComesBack) {
  TmpfsMount disk("8m");
  if (disk.path().empty()) GTEST_SKIP() << "this process may not mount a tmpfs";
  for (const char* name : {"One", "Two"})
    Make(fs::path(disk.path()) / ("Disk - " + std::string(name) + ".mp3"), "Disk", name);
  const std::string point = disk.path();
  CatalogServer server(point);
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(disk.Unmount());  // the folder is there, and empty
  ::kill(server.pid(), SIGHUP);
  EXPECT_NE(server.WaitForServiceLog("keeping the 2 indexed files of " + point).find("empty"),
            std::string::npos);
  EXPECT_EQ(Names(server, "disk").size(), 2u);
}

TEST(CatalogLibraryTest, SighupRescansAtOnce) {
  TempDir music("vorel-sighup");
  TempDir elsewhere("vorel-sighup-link");
  const fs::path song = fs::path(music.path()) / "song.mp3";
  const fs::path link = fs::path(elsewhere.path()) / "song.mp3";
  Make(song, "Hup", "Before");
  fs::create_hard_link(song, link);
  CatalogServer server(music.path());
  ASSERT_TRUE(server.running());
  // Rewritten through a folder that the service does not watch: nothing tells it but SIGHUP.
  Make(link, "Hup", "After");
  ASSERT_TRUE(fs::equivalent(song, link));
  ::kill(server.pid(), SIGHUP);
  EXPECT_FALSE(server.WaitForServiceLog("(0 new, 1 changed, 0 removed)").empty());
  EXPECT_EQ(Names(server, "hup"), std::vector<std::string>{"Hup - After"});
}

TEST(CatalogLibraryTest, FoldersThatCannotAllBeWatchedAreRescannedEveryMinute) {
  TempDir music("vorel-unwatched");
  const fs::path root = music.path();
  Make(root / "Album" / "Minute - Before.mp3", "Minute", "Before");
  // In a user namespace of its own whose limit is one watched folder: the root is
  // watched, the album is not.
  if (RunTool({"unshare", "--user", "--map-root-user", "true"}) != 0)
    GTEST_SKIP() << "user namespaces are not available here";
  CatalogServer server({{root.string()},
                        {},
                        0,
                        "",
                        true,
                        {"unshare", "--user", "--map-root-user", "sh", "-c",
                         "echo 1 > /proc/sys/user/max_inotify_watches && exec \"$0\" \"$@\""}});
  ASSERT_TRUE(server.running());
  EXPECT_NE(server.WaitForServiceLog("changes are picked up by a rescan every 60 s").find("max_user_watches"),
            std::string::npos);
  Make(root / "Album" / "Minute - Before.mp3", "Minute", "After");
  EXPECT_FALSE(server.WaitForServiceLog("(0 new, 1 changed, 0 removed)", std::chrono::seconds(150)).empty());
  EXPECT_EQ(Names(server, "minute"), std::vector<std::string>{"Minute - After"});
}

// At most one pipe's worth of what a pipe holds now, read without waiting: reading on
// until it is empty would let a writer that keeps refilling it run to its end.
std::string ReadAvailable(int fd) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// Reads a log pipe on a thread of its own from Start() until it is destroyed, so a service
// whose log is no longer read by the test can still write its last lines and stop.
class LogDrain {
 public:
  explicit LogDrain(int fd) : fd_(fd) {}
  LogDrain(const LogDrain&) = delete;
  LogDrain& operator=(const LogDrain&) = delete;
  ~LogDrain() { Finish(); }

  void Start() {
    if (reader_.joinable()) return;
    reader_ = std::thread([this] {
      while (!done_) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        const std::string got = ReadAvailable(fd_);
        std::lock_guard lock(mutex_);
        text_ += got;
      }
    });
  }
  // Stops reading and gives what was read.
  std::string Finish() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(mutex_);
    return std::exchange(text_, std::string());
  }

 private:
  int fd_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::string text_;
  std::thread reader_;
};

// Runs an action when its scope ends.
template <typename Action>
struct AtScopeEnd {
  Action action;
  ~AtScopeEnd() { action(); }
};
template <typename Action>
AtScopeEnd(Action) -> AtScopeEnd<Action>;

TEST(CatalogLibraryTest, ARestartServesWhatWasIndexedWhileItScans) {
  TempDir music("vorel-restart");
  TempDir state("vorel-restart-state");
  TempDir work("vorel-restart-log");
  const fs::path root = music.path();
  Make(root / "Kept - One.mp3", "Kept", "One");
  Make(root / "Kept - Two.mp3", "Kept", "Two");
  { CatalogServer first({{root.string()}, {}, 0, state.path(), true}); }

  // New files that each give a warning (some 34 KB in all), and a log pipe of one page:
  // the restart's scan stops at each page of warnings until the test reads it, and cannot
  // end while the test has read only a page or two.
  for (int i = 0; i < 400; ++i) std::ofstream(root / ("junk-" + std::to_string(i) + ".mp3")) << "not a song";
  const std::string fifo = work.path() + "/log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const platform::UniqueFd log(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(log);
  ::fcntl(log.get(), F_SETPIPE_SZ, 4096);
  std::string logged;
  LogDrain drain(log.get());
  {
    CatalogServer second(
        {{root.string()}, {}, 0, state.path(), false, {"sh", "-c", "exec \"$0\" \"$@\" 2>'" + fifo + "'"}});
    // However this block ends, the log is read while the service stops.
    const AtScopeEnd startDraining{[&drain] { drain.Start(); }};
    ASSERT_TRUE(second.running());
    EXPECT_EQ(Names(second, "kept"), (std::vector<std::string>{"Kept - One", "Kept - Two"}));
    ASSERT_TRUE(WaitUntil([&] {
      logged += ReadAvailable(log.get());
      return logged.find("skipped (not audio)") != std::string::npos;
    }));
    EXPECT_EQ(logged.find("scan done"), std::string::npos) << "the scan was not under way";
    // Once its log is read, the scan ends.
    EXPECT_TRUE(WaitUntil([&] {
      logged += ReadAvailable(log.get());
      return logged.find("scan done") != std::string::npos;
    }));
    EXPECT_EQ(Names(second, "kept"), (std::vector<std::string>{"Kept - One", "Kept - Two"}));
  }
  logged += drain.Finish();
  EXPECT_NE(logged.find("(0 new, 0 changed, 0 removed); skipped 0 unreadable, 400 not audio"),
            std::string::npos)
      << logged;
}

TEST(CatalogLibraryTest, IndexRowsWithBadPathsAreNeverServed) {
  TempDir top("vorel-bad-paths");
  TempDir state("vorel-bad-paths-state");
  const fs::path root = fs::path(top.path()) / "music";
  Make(root / "Good - Song.mp3", "Good", "Song");
  Make(fs::path(top.path()) / "outside.mp3", "Outside", "Song");  // beside the music folder
  { CatalogServer first({{root.string()}, {}, 0, state.path(), true}); }

  const std::string outside = (fs::path(top.path()) / "outside.mp3").string();
  const std::string size = std::to_string(fs::file_size(outside));
  struct Case {
    int id;
    std::string path;  // an SQL expression
  } cases[] = {
      {9001, "'../outside.mp3'"},
      {9002, "'" + outside + "'"},
      {9003, "'Good/../../outside.mp3'"},
      {9004, "''"},
      {9005, "'./Good - Song.mp3'"},
      {9006, "'x//../../outside.mp3'"},
      {9007, "CAST('Good - Song.mp3' || char(0) || 'x' AS BLOB)"},
  };
  // Each bad row is a copy of the good one (whatever columns the index has) with its own
  // id, names and path.
  std::string sql;
  for (const Case& c : cases) {
    sql +=
        "CREATE TEMP TABLE bad AS SELECT * FROM files LIMIT 1; UPDATE bad SET id = " + std::to_string(c.id) +
        ", path = CAST(" + c.path + " AS BLOB), size = " + size +
        ", mtime = 0, artist = 'Bad', title = 'Row " + std::to_string(c.id) +
        "', fold_artist = 'bad', fold_title = 'row " + std::to_string(c.id) +
        "'; INSERT INTO files SELECT * FROM bad; DROP TABLE bad;";
  }
  ASSERT_EQ(RunTool({"sqlite3", state.path() + "/index.sqlite", sql}), 0);

  CatalogServer server({{root.string()}, {}, 0, state.path(), true});
  ASSERT_TRUE(server.running());
  EXPECT_EQ(Names(server, "bad"), std::vector<std::string>{});
  EXPECT_EQ(Names(server, ""), std::vector<std::string>{"Good - Song"});
  for (const Case& c : cases) {
    EXPECT_EQ(StatusOf(server, server.baseUrl() + "/media/" + std::to_string(c.id) + "/x.mp3"), 404)
        << c.path;
  }
  EXPECT_NE(server.WaitForServiceLog("whose path is not a clean path").find("held 7 files"),
            std::string::npos);
}

}  // namespace
}  // namespace vorel::test
