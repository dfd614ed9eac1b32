// The program's three network paths against servers that misbehave: the search (搜索),
// playing (播放) and saving (下载), each driven through the real window and handlers.
// Every fault here ends by itself (a silent server hangs up after a while), because the
// paths' own time-outs are long; the waits that the program bounds itself are checked
// through WinHttpFetch's time-out option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/track_selection.h"
#include "app/window_hooks.h"
#include "http/win_http_fetch.h"
#include "support/catalog_server.h"
#include "support/local_http_server.h"
#include "support/play_link.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "support/wait_until.h"
#include "text/utf8_literal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using vorel::FromUtf8;
using vorel::Text;
using vorel::test::LocalHttpServer;
using vorel::test::ReceivedRequest;
using vorel::test::Reply;

constexpr milliseconds kSilence(1200);  // how long a silent fault server waits before hanging up

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One result row as the search service writes it.
std::string ResultRow(const std::string& name, const std::string& link) {
  return "<tr><td width=70% class=\"song-name\">" + name + "</td><td class=\"song-bitrate\"><a href=\"" +
         link + "\" class=\"q\">s</a></td></tr><tr>";
}

Reply Page(std::string body, std::vector<std::string> headers = {"Content-Type: text/html"}) {
  Reply reply;
  reply.body = std::move(body);
  reply.headerLines = std::move(headers);
  return reply;
}

std::string BinaryBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 256) & 0xff);
  return bytes;
}

// The audio that the fault servers send, read once.
const std::string& AudioBytes() {
  static const std::string bytes = ReadFile(fs::path(vorel::test::SampleMusicDir()) / "孙悦 - 春风.mp3");
  return bytes;
}

// A redirect to `target` on the server that was asked, as it was asked for.
std::function<Reply(const ReceivedRequest&)> RedirectTo(std::string target) {
  return [target](const ReceivedRequest& request) {
    Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headerLines = {"Location: https://" + request.header("Host").value_or("localhost") + target};
    return reply;
  };
}

// Runs `action` and returns how long it took and how often a 20 ms window timer fired
// meanwhile.
struct Timed {
  milliseconds took;
  int ticks;
};
Timed RunTimed(const std::function<void()>& action) {
  QTimer ticker;
  int ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(20);
  const auto start = Clock::now();
  action();
  return {std::chrono::duration_cast<milliseconds>(Clock::now() - start), ticks};
}

// The window still runs events: a zero-time single shot fires.
bool WindowAnswers() {
  bool fired = false;
  QTimer::singleShot(0, [&fired] { fired = true; });
  return vorel::test::WaitUntil([&fired] { return fired; }, std::chrono::seconds(2));
}

class NetworkFaultsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tls_ = std::make_unique<vorel::test::TestTls>();
    if (!tls_->ok()) return;
    trust_ = std::make_unique<vorel::test::ScopedTrustFile>(tls_->caFile());
    auto serve = [](vorel::test::CertificatePair pair) {
      return std::make_unique<LocalHttpServer>(LocalHttpServer::Tls{pair.certFile, pair.keyFile});
    };
    faults_ = serve(tls_->server());
    otherName_ = serve(tls_->otherName());
    expired_ = serve(tls_->expired());
    AudioBytes();  // read here rather than by a server's thread
  }
  static void TearDownTestSuite() {
    faults_.reset();
    otherName_.reset();
    expired_.reset();
    trust_.reset();
    tls_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(tls_->ok()) << tls_->log();
    ASSERT_TRUE(faults_->running() && otherName_->running() && expired_->running());
    ASSERT_FALSE(AudioBytes().empty());
    previous_ = fs::current_path();
    folder_ = fs::temp_directory_path() / ("vorel-faults-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
    vorel::ConnectMainWindowEvents(state_, window_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Every name in the download folder, hidden ones included.
  std::vector<std::string> Files() const { return vorel::test::SortedFileNames(folder_); }

  // 播放 on a one-row list whose standard link is `url`.
  void PlayLink(const Text& url) { vorel::test::PlayLink(state_, window_, url); }

  static std::unique_ptr<vorel::test::TestTls> tls_;
  static std::unique_ptr<vorel::test::ScopedTrustFile> trust_;
  static std::unique_ptr<LocalHttpServer> faults_, otherName_, expired_;
  fs::path previous_, folder_;
  vorel::AppState state_;
  const vorel::WindowHooks hooks_;
  vorel::MainWindow window_;
};

std::unique_ptr<vorel::test::TestTls> NetworkFaultsTest::tls_;
std::unique_ptr<vorel::test::ScopedTrustFile> NetworkFaultsTest::trust_;
std::unique_ptr<LocalHttpServer> NetworkFaultsTest::faults_, NetworkFaultsTest::otherName_,
    NetworkFaultsTest::expired_;

// One fault of a server that the search, 播放 and 下载 meet in turn.
struct Fault {
  const char* name;  // the test's name
  enum Server { kTrusted, kOtherName, kExpired } server;
  std::function<Reply(const ReceivedRequest&)> reply;
  int rows;                   // listed by the search
  bool plays;                 // 播放 leaves the track playing
  bool savesBody;             // 下载 saves the body the server sends; otherwise nothing changes
  const char* song = "Song";  // the name a listed row shows (UTF-8)
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

std::vector<Fault> Faults() {
  const std::string row = ResultRow("Singer - Song", "https://localhost/x.mp3");
  const std::string filler(100000, 'f');
  const std::string fiveMegabytes = std::string(5 * 1024 * 1024, 'p') + row;
  const std::string binary = row + BinaryBytes(300000);
  const std::string unknownCharset =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-no-such-charset\">"
      "</head><body><table>" +
      row + "</table></body></html>";
  // A UTF-8 page lists its names in code page 936; binary bytes (odd length, invalid
  // sequences) declared as UTF-16 or UTF-8 go through the decoder without harm.
  const std::string utf8Page = "<html><head><meta charset=\"utf-8\"></head><body><table>" +
                               ResultRow("林小雨 - 百花香", "https://localhost/x.mp3") +
                               "</table></body></html>";
  const std::string binaryUtf16 = "<meta charset=\"utf-16\">" + BinaryBytes(100001);
  const std::string binaryUtf8 = "<meta charset=utf-8>" + std::string(1, '\xff') + BinaryBytes(100001);
  const std::string notAudio = "<html><body>" + std::string(200000, 'n') + "</body></html>";

  auto fixed = [](Reply reply) { return [reply](const ReceivedRequest&) { return reply; }; };
  // The search gets a page, the others the audio; both late. The audio is read when the
  // server answers: the suite reads it before its first test.
  auto delayed = [row](const ReceivedRequest& request) {
    Reply reply = request.target.find("?kw=") != std::string::npos
                      ? Page(row)
                      : Page(AudioBytes(), {"Content-Type: audio/mpeg"});
    reply.delay = milliseconds(1500);
    return reply;
  };
  auto silent = [] {
    Reply reply;
    reply.neverAnswer = true;
    reply.hangUpAfter = kSilence;
    return reply;
  }();
  auto raw = [](std::string bytes) {
    Reply reply;
    reply.raw = std::move(bytes);
    return reply;
  };
  auto cut = [filler, row](const ReceivedRequest&) {
    Reply reply = Page(filler + row + AudioBytes(), {"Content-Type: audio/mpeg"});
    reply.closeAfter = 50000;
    return reply;
  };
  auto stalled = [filler, row](const ReceivedRequest&) {
    Reply reply = Page(filler + row + AudioBytes(), {"Content-Type: audio/mpeg"});
    reply.stallAfter = 50000;
    reply.hangUpAfter = kSilence;
    return reply;
  };
  auto hugeHeaders = [&] {
    Reply reply = Page(row);
    reply.headerLines.push_back("X-Filler: " + std::string(1024 * 1024, 'h'));
    return reply;
  }();
  // Just under the 300 KB that curl accepts for a header block, in 58,000 short lines.
  auto manyHeaderLines = [&] {
    Reply reply = Page(row);
    reply.headerLines.insert(reply.headerLines.end(), 58000, "h:1");
    return reply;
  }();
  auto withCertificate = [row](const ReceivedRequest&) { return Page(row + AudioBytes()); };
  return {
      {"SlowAnswer", Fault::kTrusted, delayed, 1, true, true},
      {"NeverAnswers", Fault::kTrusted, fixed(silent), 0, false, false},
      {"ClosesInsideTheHeaders", Fault::kTrusted, fixed(raw("HTTP/1.1 200 OK\r\nContent-Type: tex")), 0,
       false, false},
      {"HeadersWithoutTheBlankLine", Fault::kTrusted,
       fixed(raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n")), 0, false, false},
      {"ClosesInsideTheBody", Fault::kTrusted, cut, 0, false, false},
      {"GoesSilentInsideTheBody", Fault::kTrusted, stalled, 0, false, false},
      {"OneMegabyteHeaderBlock", Fault::kTrusted, fixed(hugeHeaders), 0, false, false},
      {"FiftyEightThousandHeaderLines", Fault::kTrusted, fixed(manyHeaderLines), 1, false, true},
      {"RedirectLoop", Fault::kTrusted, RedirectTo("/b"), 0, false, false},
      {"FiveMegabytePage", Fault::kTrusted, fixed(Page(fiveMegabytes)), 1, false, true},
      {"EmptyPage", Fault::kTrusted, fixed(Page("")), 0, false, false},
      {"BinaryPage", Fault::kTrusted, fixed(Page(binary, {"Content-Type: application/octet-stream"})), 1,
       false, true},
      {"UnknownCharset", Fault::kTrusted, fixed(Page(unknownCharset)), 1, false, true},
      {"Utf8Page", Fault::kTrusted, fixed(Page(utf8Page)), 1, false, true, "百花香"},
      {"BinaryDeclaredUtf16", Fault::kTrusted, fixed(Page(binaryUtf16)), 0, false, true},
      {"BinaryDeclaredUtf8", Fault::kTrusted, fixed(Page(binaryUtf8)), 0, false, true},
      {"NotAudio", Fault::kTrusted, fixed(Page(notAudio, {"Content-Type: audio/mpeg"})), 0, false, true},
      {"CertificateForAnotherName", Fault::kOtherName, withCertificate, 0, false, false},
      {"ExpiredCertificate", Fault::kExpired, withCertificate, 0, false, false},
  };
}

class NetworkFaultTest : public NetworkFaultsTest, public testing::WithParamInterface<Fault> {
 protected:
  LocalHttpServer& Server(Fault::Server which) {
    switch (which) {
      case Fault::kOtherName:
        return *otherName_;
      case Fault::kExpired:
        return *expired_;
      case Fault::kTrusted:
        break;
    }
    return *faults_;
  }
};

TEST_P(NetworkFaultTest, SearchPlayAndDownloadSurviveIt) {
  const Fault& c = GetParam();
  LocalHttpServer& server = Server(c.server);
  server.Handle("/", c.reply);
  server.Handle("/b", RedirectTo("/"));
  const std::string url = server.url("/", "localhost");
  const std::string good = "the good file";
  // What 下载 leaves in good.mp3: the body the server sends for the media address, or the
  // good file as it was.
  ReceivedRequest download;
  download.method = "GET";
  download.target = "/";
  const std::string expected = c.savesBody ? c.reply(download).body : good;
  std::ofstream(folder_ / "good.mp3", std::ios::binary) << good;
  window_.编辑框1.SetText("good");
  window_.网站_组合框.SetSelection(0);

  // 搜索
  state_.searchHost = "localhost:" + std::to_string(server.port());
  window_.音乐_列表框.AppendRow();  // a stale row that the search must clear
  const Timed search = RunTimed([&] { window_.按钮1.Click(); });
  EXPECT_LT(search.took, milliseconds(10000));
  EXPECT_EQ(window_.音乐_列表框.RowCount(), c.rows);
  if (c.rows == 1) {
    EXPECT_EQ(window_.音乐_列表框.CellText(0, 2), "https://localhost/x.mp3");
    EXPECT_EQ(window_.音乐_列表框.CellText(0, 0), FromUtf8(c.song));
  }
  if (search.took > milliseconds(500)) {
    EXPECT_GT(search.ticks, 0) << "the window froze while searching";
  }
  EXPECT_TRUE(WindowAnswers());

  // 播放, then 停止
  const Timed play = RunTimed([&] { PlayLink(url); });
  EXPECT_LT(play.took, milliseconds(20000));
  if (play.took > milliseconds(1000)) {
    EXPECT_GT(play.ticks, 0) << "the window froze while looking up the link";
  }
  EXPECT_EQ(state_.player.GetMode(), c.plays ? 1 : 0);
  EXPECT_EQ(window_.时钟1.GetPeriod(), c.plays ? 1000 : 0);
  window_.停止_按钮.Click();
  EXPECT_EQ(window_.时钟1.GetPeriod(), 0);
  EXPECT_TRUE(WindowAnswers());

  // 下载
  state_.mediaUrl = url;
  const Timed saving = RunTimed([&] { window_.下载_按钮.Click(); });
  EXPECT_LT(saving.took, milliseconds(10000));
  if (saving.took > milliseconds(500)) {
    EXPECT_GT(saving.ticks, 0) << "the clock stopped while saving";
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"good.mp3"})
      << "a temporary file stayed or another was written";
  const std::string saved = ReadFile(folder_ / "good.mp3");
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected) << "good.mp3 holds other bytes";
  EXPECT_TRUE(WindowAnswers());
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaultTest, testing::ValuesIn(Faults()),
                         [](const testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

// A link that answers 200 with a body that never ends: the lookup of 播放 reads only the
// answer's header block, so 播放 returns, and pressing it again and again leaves the
// program's memory where the first press left it (which also loaded the media libraries).
TEST_F(NetworkFaultsTest, AnEndlessBodyDoesNotHoldPlay) {
  faults_->Handle("/endless", [](const ReceivedRequest&) {
    Reply reply;
    reply.headerLines = {"Content-Type: application/octet-stream"};
    reply.endless = std::string(64 * 1024, 'x');
    return reply;
  });
  long afterFirst = 0;
  for (int press = 1; press <= 4; ++press) {
    SCOPED_TRACE(press);
    const Timed play = RunTimed([&] { PlayLink(faults_->url("/endless", "localhost")); });
    EXPECT_LT(play.took, milliseconds(30000));
    EXPECT_EQ(state_.player.GetMode(), 0);
    if (press == 1) afterFirst = vorel::test::StatusKilobytes("VmRSS");
  }
  EXPECT_LT(vorel::test::StatusKilobytes("VmRSS") - afterFirst, 64 * 1024)
      << "kilobytes more after three presses more";
}

// The lookup's target, relative or with a scheme other than http and https: a relative
// one lies on the link's site, for 播放 and 下载 alike; any other scheme is neither played
// (though the media service plays local files) nor saved.
TEST_F(NetworkFaultsTest, RelativeTargetsResolveAndOnlyWebAddressesOpen) {
  const std::string localSong = "file://" + vorel::test::SampleMusicDir() + "/孙悦%20-%20春风.mp3";
  faults_->Handle("/media/x.mp3",
                  [](const ReceivedRequest&) { return Page(AudioBytes(), {"Content-Type: audio/mpeg"}); });
  struct Case {
    const char* what;
    std::string location;
    std::string mediaUrl;  // what 播放 resolves the link to
    bool plays;
  };
  const Case cases[] = {
      {"relative", "/media/x.mp3", faults_->url("/media/x.mp3", "localhost"), true},
      {"relative to the link's folder", "x.mp3", faults_->url("/media/x.mp3", "localhost"), true},
      {"a local file", localSong, localSong, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    faults_->Handle("/media/song", [&c](const ReceivedRequest&) {
      Reply reply;
      reply.status = 302;
      reply.reason = "Found";
      reply.headerLines = {"Location: " + c.location};
      return reply;
    });
    PlayLink(faults_->url("/media/song", "localhost"));
    EXPECT_EQ(state_.mediaUrl, c.mediaUrl);
    EXPECT_EQ(state_.player.GetMode() == 1, c.plays) << "playing";
    window_.停止_按钮.Click();

    window_.编辑框1.SetText("saved");
    window_.下载_按钮.Click();
    EXPECT_EQ(Files(), c.plays ? std::vector<std::string>{"saved.mp3"} : std::vector<std::string>{});
    EXPECT_TRUE(!c.plays || ReadFile(folder_ / "saved.mp3") == AudioBytes());
    fs::remove(folder_ / "saved.mp3");
  }
}

// A result page is split only at CR LF, so a lone LF or CR inside a link reaches the
// list. Looking such a link up (播放) must not add a header line, or a second request,
// of the page's making to what the server receives.
TEST_F(NetworkFaultsTest, ALineBreakInAPageLinkAddsNoHeaderLine) {
  const std::string link = faults_->url("/song", "localhost");
  const std::string links[] = {
      link + "\nX-Injected: 1",
      link + "\rX-Injected: 2",
      link + "\n\nGET /smuggled HTTP/1.1\nHost: localhost\nX-Injected: 3",
  };
  std::string page;
  for (const auto& l : links) page += ResultRow("Singer - Song", l);
  faults_->Handle("/", [page](const ReceivedRequest&) { return Page(page); });
  faults_->ClearRequests();
  state_.searchHost = "localhost:" + std::to_string(faults_->port());
  window_.按钮1.Click();
  ASSERT_EQ(window_.音乐_列表框.RowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(window_.音乐_列表框.CellText(row, 2), links[row]);
    window_.音乐_列表框.SelectRow(row);
    vorel::OnTrackDoubleClicked(state_, window_);
    window_.播放_按钮.Click();
    EXPECT_EQ(state_.player.GetMode(), 0);
  }
  for (const auto& request : faults_->requests()) {
    SCOPED_TRACE(request.target);
    EXPECT_NE(request.path(), "/smuggled");
    for (const auto& line : request.headerLines) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      EXPECT_EQ(line.find("X-Injected"), std::string::npos) << line;
    }
  }
}

// The waits that the program bounds by itself: WinHttpFetch's time-out, on servers that
// would stay silent for the rest of the test.
TEST(NetworkFaultsTimeoutTest, WinHttpFetchGivesUpWithinItsTimeOut) {
  LocalHttpServer server;
  ASSERT_TRUE(server.running());
  const std::string body = "<html>" + std::string(20000, 'b') + "</html>";
  struct Case {
    const char* what;
    Reply reply;
    std::string message;
    std::string text;
  };
  Reply silent;
  silent.neverAnswer = true;
  Reply late = Page(body);
  late.delay = std::chrono::seconds(30);
  Reply stalled = Page(body);
  stalled.stallAfter = 3000;
  const Case cases[] = {
      {"never answers", silent, FromUtf8("712 服务器未响应!"), ""},
      {"answers after the time-out", late, FromUtf8("712 服务器未响应!"), ""},
      {"goes silent inside the body", stalled, FromUtf8("713 读取数据失败!"), body.substr(0, 3000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.Handle("/", [&c](const ReceivedRequest&) { return c.reply; });
    Text message;
    const auto start = Clock::now();
    const Text text = vorel::WinHttpFetch(server.url("/"), {.timeoutSeconds = 1, .message = &message});
    const auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(900));
    EXPECT_LT(took, milliseconds(5000));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
