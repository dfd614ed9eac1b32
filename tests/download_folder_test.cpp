// Where 下载 saves: beside the program when its folder can be written (a program built
// from source), else in the user's download folder: XDG_DOWNLOAD_DIR of the user-dirs
// file, else ~/Downloads, else the home folder. The real handler and window, a real HTTP
// server, and real folders whose permissions hold for root too (the test drops root's
// file rights while it downloads).
#include "app/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/download_track.h"
#include "app/main_window.h"
#include "support/local_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/without_file_rights.h"
#include "text/utf8_literal.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

enum class Lands { kProgramFolder, kUserDirsFolder, kDownloads, kHome };

struct Case {
  const char* name;
  bool programFolderWritable;
  const char* userDirsLine;  // "" no user-dirs file
  bool makeUserDirsFolder;   // the folder that line names ($HOME/下载) exists
  bool makeDownloads;        // ~/Downloads exists
  Lands lands;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"writable_program_folder", true, "XDG_DOWNLOAD_DIR=\"$HOME/下载\"", true, true, Lands::kProgramFolder},
    {"user_dirs_download_folder", false, "XDG_DOWNLOAD_DIR=\"$HOME/下载\"", true, true,
     Lands::kUserDirsFolder},
    {"user_dirs_folder_missing", false, "XDG_DOWNLOAD_DIR=\"$HOME/下载\"", false, true, Lands::kDownloads},
    {"no_user_dirs_file", false, "", false, true, Lands::kDownloads},
    {"only_the_home_folder", false, "", false, false, Lands::kHome},
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DownloadFolder : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { fs::current_path(previous_); }
  fs::path previous_ = fs::current_path();
};

TEST_P(DownloadFolder, SavesWhereTheUserCanWrite) {
  const Case& c = GetParam();
  TempDir root("download-folder");
  const fs::path program = fs::path(root.path()) / "bin";
  const fs::path home = fs::path(root.path()) / "home";
  const fs::path userDirsFolder = home / "下载";
  const fs::path downloads = home / "Downloads";
  fs::create_directories(program);
  fs::create_directories(home / ".config");
  if (c.makeUserDirsFolder) fs::create_directories(userDirsFolder);
  if (c.makeDownloads) fs::create_directories(downloads);
  if (*c.userDirsLine) std::ofstream(home / ".config/user-dirs.dirs") << c.userDirsLine << "\n";
  ASSERT_EQ(::chmod(program.c_str(), c.programFolderWritable ? 0755 : 0555), 0);
  const ScopedEnv homeVariable("HOME", home.string());
  const ScopedEnv configVariable("XDG_CONFIG_HOME", std::nullopt);
  fs::current_path(program);  // as start-up does

  LocalHttpServer server;
  ASSERT_TRUE(server.running());
  server.Handle("/song.mp3", [](const ReceivedRequest&) {
    Reply reply;
    reply.body = "the song's bytes";
    return reply;
  });
  AppState state;
  MainWindow window;
  state.mediaUrl = server.url("/song.mp3");
  window.编辑框1.SetText(FromUtf8("百花香"));
  {
    const ScopedWithoutFileRights asAUser;
    ASSERT_TRUE(asAUser.ok());
    DownloadTrack(state, window);
  }

  const fs::path expected = c.lands == Lands::kProgramFolder    ? program
                            : c.lands == Lands::kUserDirsFolder ? userDirsFolder
                            : c.lands == Lands::kDownloads      ? downloads
                                                                : home;
  EXPECT_EQ(ReadFile(expected / "百花香.mp3"), "the song's bytes");
  for (const fs::path& folder : {program, userDirsFolder, downloads, home}) {
    if (folder != expected && fs::exists(folder)) {
      EXPECT_FALSE(fs::exists(folder / "百花香.mp3")) << folder;
    }
  }
  ::chmod(program.c_str(), 0755);  // so that the folder can be removed
}

TEST(DownloadFolderRule, InstalledProgramsNeverSaveBesideThemselves) {
  struct Case {
    const char* folder;
    bool system;
  } cases[] = {
      {"/usr/bin", true},
      {"/usr/local/bin", true},
      {"/bin", true},
      {"/opt/vorel/bin", true},
      {"/sbin", true},
      {"/usr", true},
      {"/usrlocal/bin", false},
      {"/home/me/vorel/build", false},
      {"/work/main/build", false},
      {"/tmp/opt/bin", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSystemProgramFolder(c.folder), c.system) << c.folder;
}

INSTANTIATE_TEST_SUITE_P(Folders, DownloadFolder, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::test
