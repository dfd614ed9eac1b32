// 下载 end to end: the real window and handlers, the search service, and small fault
// servers for the answers the service never gives.
#include "app/download_track.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/track_selection.h"
#include "support/catalog_server.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "text/utf8_literal.h"

namespace {

namespace fs = std::filesystem;
using vorel::FromUtf8;
using vorel::test::Reply;

// Builds a fault-server reply from a status, a reason phrase and a body, with no extra header
// lines; the fault routes below use it for the 404 and 500 answers and as the base of the cut 200
// answer.
Reply Answer(int status, std::string reason, std::string body) {
  Reply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  reply.body = std::move(body);
  return reply;
}

// Opens in binary mode so audio files and downloads compare byte for byte; the whole stream is
// copied through rdbuf into a string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test runs inside a fresh folder that is made the current directory, because the downloads
// appear there under the keyword's name. One catalog server is shared by the whole suite. The
// window's events are connected to the real handlers, so button clicks run the real search, play
// and download code.
class DownloadTrackTest : public testing::Test {
 protected:
  // The catalog server is created once for the suite and reset in TearDownTestSuite, so every test
  // of the suite talks to the same instance.
  static void SetUpTestSuite() { server_ = std::make_unique<vorel::test::CatalogServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_->running());
    previous_ = fs::current_path();
    // The process id in the name keeps separate test processes out of each other's folders;
    // remove_all first clears anything left under that name by an earlier run.
    folder_ = fs::temp_directory_path() / ("vorel-download-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Files() lists folder_, so after this switch every file a download writes into the current
    // directory is visible to the checks.
    fs::current_path(folder_);
    // The search host must point at the local server before the events are connected and any
    // search runs.
    state_.searchHost = server_->host();
    vorel::ConnectMainWindowEvents(state_, window_);
  }
  void TearDown() override {
    // The previous directory is restored first so the folder is no longer the current directory
    // when it is deleted.
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Searches for `keyword`, double-clicks the first row and presses 播放.
  void PlayFirstRow(const std::string& keywordUtf8, int quality = 0) {
    window_.编辑框1.SetText(FromUtf8(keywordUtf8));
    window_.按钮1.Click();
    ASSERT_GT(window_.音乐_列表框.RowCount(), 0);
    window_.音乐_列表框.SelectRow(0);
    // The double-click handler must run before 播放 so the selected row is the track that play
    // resolves, and the quality is chosen before the click because play reads it when building
    // mediaUrl.
    vorel::OnTrackDoubleClicked(state_, window_);
    window_.品质_组合框.SetSelection(quality);
    window_.播放_按钮.Click();
    ASSERT_FALSE(state_.mediaUrl.empty());
  }

  // Every name in the download folder, hidden ones included.
  std::vector<std::string> Files() const { return vorel::test::SortedFileNames(folder_); }

  static std::unique_ptr<vorel::test::CatalogServer> server_;
  fs::path previous_, folder_;
  vorel::AppState state_;
  vorel::MainWindow window_;
};

std::unique_ptr<vorel::test::CatalogServer> DownloadTrackTest::server_;

TEST_F(DownloadTrackTest, SavesTheTrackThatPlayResolved) {
  // With no mediaUrl resolved yet, download writes nothing.
  window_.下载_按钮.Click();  // nothing played yet
  EXPECT_TRUE(Files().empty());

  PlayFirstRow("百花香", 2);
  // rfind with position 0 is a starts-with check: the resolved link must be a /media/ path on the
  // local catalog server.
  EXPECT_EQ(state_.mediaUrl.rfind(server_->baseUrl() + "/media/", 0), 0u) << state_.mediaUrl;
  window_.下载_按钮.Click();
  // Quality index 2 resolves to the .flac sample, yet the file is saved as "百花香.mp3": the name
  // always takes ".mp3" and the bytes are stored unchanged.
  const std::string lossless = ReadFile(fs::path(vorel::test::SampleMusicDir()) / "林小雨 - 百花香.flac");
  ASSERT_FALSE(lossless.empty());
  EXPECT_EQ(Files(), std::vector<std::string>{"百花香.mp3"});
  EXPECT_EQ(ReadFile(folder_ / "百花香.mp3"), lossless);

  // A second download of another quality replaces the first.
  window_.品质_组合框.SetSelection(0);
  // Play runs again so mediaUrl is resolved for quality 0; the download overwrites the existing
  // "百花香.mp3".
  window_.播放_按钮.Click();
  window_.下载_按钮.Click();
  EXPECT_EQ(ReadFile(folder_ / "百花香.mp3"),
            ReadFile(fs::path(vorel::test::SampleMusicDir()) / "林小雨 - 百花香.mp3"));

  // The keyword at the time of the download names the file; "/" stays in this folder.
  window_.编辑框1.SetText(FromUtf8("新名字"));
  // These downloads reuse the same mediaUrl and change only the keyword: "../escape/x" is saved as
  // ".._escape_x.mp3" with each "/" turned into "_", and an empty keyword gives the hidden name
  // ".mp3".
  window_.下载_按钮.Click();
  window_.编辑框1.SetText("../escape/x");
  window_.下载_按钮.Click();
  window_.编辑框1.SetText("\x80/x");  // "€/x": the euro sign is one byte in the code page
  window_.下载_按钮.Click();
  window_.编辑框1.SetText("");
  window_.下载_按钮.Click();
  EXPECT_EQ(Files(),
            (std::vector<std::string>{".._escape_x.mp3", ".mp3", "€_x.mp3", "新名字.mp3", "百花香.mp3"}));
  // The empty-keyword file holds the quality-0 track, the same bytes as the last "百花香.mp3".
  EXPECT_EQ(ReadFile(folder_ / ".mp3"), ReadFile(folder_ / "百花香.mp3"));
  window_.时钟1.SetPeriod(0);
}

TEST_F(DownloadTrackTest, ARedirectingLinkIsFollowed) {
  PlayFirstRow("春风");
  const std::string direct = ReadFile(fs::path(vorel::test::SampleMusicDir()) / "孙悦 - 春风.mp3");
  // Replacing mediaUrl directly skips play, so the download itself must follow the 302 and store
  // the target's bytes.
  state_.mediaUrl = window_.音乐_列表框.CellText(0, 2);  // the 302 link itself
  window_.编辑框1.SetText("redirected");
  window_.下载_按钮.Click();
  EXPECT_EQ(ReadFile(folder_ / "redirected.mp3"), direct);
  window_.时钟1.SetPeriod(0);
}

// Five failing sources: 404, 500, a 200 cut off after 1000 of 200000 body bytes, an HTTPS server
// with a self-signed certificate, and a refused port. After each one, good.mp3 must keep its old
// content and no other file, whole or partial, may appear.
TEST_F(DownloadTrackTest, FailedAnswersLeaveTheExistingFileAlone) {
  vorel::test::LocalHttpServer faults;
  ASSERT_TRUE(faults.running());
  const std::string body(200000, 'x');
  faults.Handle("/missing", [](const vorel::test::ReceivedRequest&) {
    return Answer(404, "Not Found", "<html>no such song</html>");
  });
  faults.Handle("/broken", [](const vorel::test::ReceivedRequest&) {
    return Answer(500, "Internal Server Error", "<html>oops</html>");
  });
  faults.Handle("/cut", [&](const vorel::test::ReceivedRequest&) {
    Reply reply = Answer(200, "OK", body);
    // closeAfter counts body bytes sent before the connection drops; the body is far longer, so
    // the transfer ends early.
    reply.closeAfter = 1000;
    return reply;
  });

  vorel::test::TestTls tls;
  ASSERT_TRUE(tls.ok()) << tls.log();
  vorel::test::LocalHttpServer untrusted(
      vorel::test::LocalHttpServer::Tls{tls.selfSigned().certFile, tls.selfSigned().keyFile});
  untrusted.Handle("/song", [&](const vorel::test::ReceivedRequest&) { return Answer(200, "OK", body); });

  // Because the keyword is "good", every failed download targets this existing file.
  std::ofstream(folder_ / "good.mp3") << "the good file";
  window_.编辑框1.SetText("good");
  const std::string urls[] = {faults.url("/missing"), faults.url("/broken"), faults.url("/cut"),
                              untrusted.url("/song", "localhost"),
                              "http://127.0.0.1:" + std::to_string(vorel::test::RefusedPort()) + "/x"};
  for (const auto& url : urls) {
    state_.mediaUrl = url;
    window_.下载_按钮.Click();
    EXPECT_EQ(ReadFile(folder_ / "good.mp3"), "the good file") << url;
    EXPECT_EQ(Files(), std::vector<std::string>{"good.mp3"}) << url;
  }
}

}  // namespace
