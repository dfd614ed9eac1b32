// A real third-party Subsonic client against the real service: the npm package
// subsonic-api (tests/subsonic-client, installed by scripts/install-deps.sh), run by
// Node over HTTPS with token authentication, trusting the service's own CA. The client's
// script (drive.mjs) asserts on each answer: ping, getArtists, getArtist and getAlbum,
// search3 folding traditional Chinese, stream at 128 kbit/s with its exact length, the
// album's cover at 300 px, star and getStarred2, scrobble, a playlist
// made and read back, error 40 for a wrong password, and scrobble then getAlbumList2
// frequent listing the played song's album.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/run_tool.h"
#include "support/subsonic_answers.h"
#include "support/temp_dir.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

const std::string kClientDir = std::string(VOREL_SOURCE_DIR) + "/tests/subsonic-client";

TEST(SubsonicClientTest, TheNpmClientPlaysItsPartAgainstTheService) {
  ASSERT_TRUE(fs::exists(kClientDir + "/node_modules/subsonic-api/package.json"))
      << "the client is not installed: run scripts/install-deps.sh (npm ci in tests/subsonic-client)";
  TempDir music("vorel-subsonic-client-music");
  const struct {
    const char* path;
    const char* artist;
    const char* title;
    AudioKind kind;
  } recordings[] = {{"张学友/吻别.flac", "张学友", "吻别", AudioKind::kFlac},
                    {"Eagles/Hotel California.mp3", "Eagles", "Hotel California", AudioKind::kMp3}};
  for (const auto& recording : recordings) {
    AudioRecipe recipe;
    recipe.kind = recording.kind;
    recipe.seconds = 6.0;
    recipe.bitrateKbps = 320;
    recipe.tags = {recording.artist, recording.title, "Album", 1, 0};
    recipe.picture = MakePicture(640, 480, "jpg");
    const fs::path file = fs::path(music.path()) / recording.path;
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(MakeAudioFile(file, recipe));
  }
  CatalogServer server(CatalogOptions{{music.path()}, {}, 0, "", true});
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(AddUser(server, "listener", "a long pass phrase"));

  std::vector<std::string> environment;
  for (char** each = environ; *each; ++each) {
    const std::string_view variable = *each;
    if (!variable.starts_with("NODE_EXTRA_CA_CERTS=") && !variable.starts_with("NODE_OPTIONS=")) {
      environment.emplace_back(variable);
    }
  }
  environment.push_back("NODE_EXTRA_CA_CERTS=" + server.caFile());
  environment.push_back("NODE_OPTIONS=--dns-result-order=ipv4first");  // the service is on 127.0.0.1
  environment.push_back("VOREL_URL=" + server.baseUrl());
  environment.push_back("VOREL_USER=listener");
  environment.push_back("VOREL_PASSWORD=a long pass phrase");
  environment.push_back("VOREL_QUERY=張學友");
  environment.push_back("VOREL_ARTIST=张学友");
  TempDir out("vorel-subsonic-client-out");
  const std::string outFile = out.path() + "/stdout";
  const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const pid_t pid = SpawnProcess({"node", kClientDir + "/drive.mjs"}, fd, 2, &environment);
  ::close(fd);
  ASSERT_GT(pid, 0) << "node cannot be started";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::stringstream printed;
  printed << std::ifstream(outFile).rdbuf();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed.str();
  for (const char* step :
       {"ok: ping", "ok: getArtists, getArtist, getAlbum: 张学友 - Album", "ok: search3 found 张学友 - 吻别",
        "ok: stream maxBitRate=128", "ok: getCoverArt size=300: 300x225 JPEG", "ok: star, then getStarred2",
        "ok: scrobble counts a play", "ok: createPlaylist", "ok: a wrong password gives error 40",
        "ok: scrobble, then getAlbumList2 frequent lists Album", "all steps passed"}) {
    EXPECT_NE(printed.str().find(step), std::string::npos) << step << "\n" << printed.str();
  }
  // The client's calls used token authentication: the access log shows the token hidden.
  bool tokenLogged = false;
  for (const std::string& line : server.accessLog()) {
    if (line.find("/rest/ping.view?") != std::string::npos && line.find("t=***") != std::string::npos &&
        line.find("s=***") != std::string::npos) {
      tokenLogged = true;
    }
  }
  EXPECT_TRUE(tokenLogged);
}

}  // namespace
}  // namespace vorel::test
