// What the service serves when it is started without --music and --site: the user's
// music folder named by the user-dirs file, else the sample library, installed beside the
// program or made by the build. The real service, asked over HTTPS.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/result_page_rows.h"
#include "support/temp_dir.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

const std::string kOwnTitle = "家中小曲";   // only in the user's folder
const std::string kSampleTitle = "百花香";  // only in the sample library

bool MakeSong(const fs::path& file, const std::string& title) {
  fs::create_directories(file.parent_path());
  AudioRecipe recipe;
  recipe.seconds = 1.0;
  recipe.tags.artist = "歌手甲";
  recipe.tags.title = title;
  return MakeAudioFile(file, recipe);
}

std::vector<std::string> Titles(const CatalogServer& server, const std::string& keyword,
                                const std::string& site) {
  auto client = ClientFor(server);
  return NameTexts(RowsOf(*client, "/?kw=" + PercentEncodeBytes(keyword) + "&p=0&lx=" + site));
}

struct Case {
  const char* name;
  const char* userDirsLine;  // written to user-dirs.dirs; HOME and MUSIC stand for the folders; "" none
  bool makeFolder;           // the music folder exists
  bool servesOwn;            // else the sample library
};

const Case kCases[] = {
    {"home relative", "XDG_MUSIC_DIR=\"$HOME/Musik\"", true, true},
    {"absolute, blanks and escapes", "  XDG_MUSIC_DIR = \"MUSIC\"", true, true},
    {"folder missing", "XDG_MUSIC_DIR=\"$HOME/Musik\"", false, false},
    {"the home folder", "XDG_MUSIC_DIR=\"$HOME/\"", true, false},
    {"no such line", "XDG_DOWNLOAD_DIR=\"$HOME/Musik\"", true, false},
    {"no user-dirs file", "", true, false},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DefaultMusic : public ::testing::TestWithParam<Case> {};

TEST_P(DefaultMusic, ServesTheUsersMusicFolderOrTheSampleLibrary) {
  const Case& c = GetParam();
  TempDir home("default-music-home");
  TempDir outside("default-music-elsewhere");
  const fs::path config = fs::path(home.path()) / ".config";
  // An absolute folder outside the home folder, with a blank and a quote in its name.
  const fs::path absolute = fs::path(outside.path()) / "my \"songs\"";
  const bool isAbsolute = std::string(c.userDirsLine).find("MUSIC\"") != std::string::npos;
  const fs::path music = isAbsolute ? absolute : fs::path(home.path()) / "Musik";
  if (c.makeFolder) {
    ASSERT_TRUE(MakeSong(music / "歌手甲 - 家中小曲.mp3", kOwnTitle));
  }
  fs::create_directories(config);
  if (*c.userDirsLine) {
    std::string line = c.userDirsLine;
    if (isAbsolute) line.replace(line.find("MUSIC\""), 5, outside.path() + "/my \\\"songs\\\"");
    std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n" << line << "\n";
  }

  CatalogOptions options;
  options.environment = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", config.string()}};
  CatalogServer server(options);
  ASSERT_TRUE(server.running());
  const auto own = Titles(server, kOwnTitle, "kuwo");
  const auto sample = Titles(server, kSampleTitle, "kuwo");
  if (c.servesOwn) {
    EXPECT_EQ(own, std::vector<std::string>{"歌手甲 - 家中小曲"});
    EXPECT_TRUE(sample.empty());
  } else {
    EXPECT_TRUE(own.empty());
    EXPECT_FALSE(sample.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(UserDirs, DefaultMusic, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Installed as BIN/vorel-catalog, the service finds the sample library in
// BIN/../share/vorel/sample-music, its folder wy given to the site key wy.
TEST(DefaultMusicInstalled, ServesTheSampleLibraryInstalledBesideIt) {
  TempDir prefix("default-music-prefix");
  const fs::path bin = fs::path(prefix.path()) / "bin";
  const fs::path sample = fs::path(prefix.path()) / "share/vorel/sample-music";
  fs::create_directories(bin);
  fs::copy_file(VOREL_CATALOG_EXE, bin / "vorel-catalog");
  ASSERT_TRUE(MakeSong(sample / "歌手甲 - 装好的歌.mp3", "装好的歌"));
  ASSERT_TRUE(MakeSong(sample / "wy" / "歌手甲 - 网易的歌.mp3", "网易的歌"));

  CatalogOptions options;
  options.executable = (bin / "vorel-catalog").string();
  CatalogServer server(options);
  ASSERT_TRUE(server.running());
  EXPECT_EQ(Titles(server, "装好的歌", "kuwo"), std::vector<std::string>{"歌手甲 - 装好的歌"});
  EXPECT_TRUE(Titles(server, "网易的歌", "kuwo").empty());
  EXPECT_EQ(Titles(server, "网易的歌", "wy"), std::vector<std::string>{"歌手甲 - 网易的歌"});
  EXPECT_TRUE(Titles(server, kSampleTitle, "kuwo").empty());  // not the build's library
}

}  // namespace
}  // namespace vorel::test
