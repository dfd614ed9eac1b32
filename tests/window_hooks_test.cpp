// The program's window while 播放 and 下载 wait: the real window and message loop, slow
// local servers, and the close request that the window's frame sends.
#include "app/window_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/window/message_loop.h"
#include "support/catalog_server.h"
#include "support/close_request.h"
#include "support/local_http_server.h"
#include "support/play_link.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorel::test::LocalHttpServer;
using vorel::test::ReceivedRequest;
using vorel::test::Reply;
using vorel::test::RunningProgram;

constexpr std::chrono::seconds kServerPatience(30);  // how long the slow server holds on

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~PaintCounter() override { widget_->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }

 private:
  QWidget* widget_;
};

class WindowHooksTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    ASSERT_TRUE(server_.running());
  }
  void TearDown() override { fs::current_path(previous_); }

  vorel::test::TempDir folder_{"vorel-closing"};
  fs::path previous_;
  LocalHttpServer server_;
};

// The user closes the window while 播放 looks the link up, while it opens the media, and
// while 下载 saves: the wait ends, the window closes, the message loop ends; nothing plays,
// the partial download is gone and the earlier file of that name is as it was. Meanwhile
// the window kept ticking and painting.
TEST_F(WindowHooksTest, ClosingTheWindowEndsEveryWait) {
  const std::string audio = ReadFile(fs::path(vorel::test::SampleMusicDir()) / "孙悦 - 春风.mp3");
  ASSERT_FALSE(audio.empty());
  server_.Handle("/lookup", [](const ReceivedRequest&) {
    Reply reply;
    reply.neverAnswer = true;
    reply.hangUpAfter = kServerPatience;
    return reply;
  });
  server_.Handle("/song", [](const ReceivedRequest&) {
    Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headerLines = {"Location: /slow.mp3"};
    return reply;
  });
  // The head of the answer, then silence: the media cannot be opened, nor saved whole.
  auto stalling = [&audio](std::size_t after) {
    return [&audio, after](const ReceivedRequest&) {
      Reply reply;
      reply.headerLines = {"Content-Type: audio/mpeg"};
      reply.body = audio;
      reply.stallAfter = after;
      reply.hangUpAfter = kServerPatience;
      return reply;
    };
  };
  server_.Handle("/slow.mp3", stalling(0));
  server_.Handle("/download", stalling(audio.size() / 2));

  struct Case {
    const char* what;
    std::string waitsOn;  // the request the server holds while the program waits
    std::function<void(RunningProgram&)> press;
  };
  const Case cases[] = {
      {"播放, looking the link up", "/lookup",
       [this](RunningProgram& p) { vorel::test::PlayLink(p.state, p.window, server_.url("/lookup")); }},
      {"播放, opening the media", "/slow.mp3",
       [this](RunningProgram& p) { vorel::test::PlayLink(p.state, p.window, server_.url("/song")); }},
      {"下载", "/download",
       [this](RunningProgram& p) {
         p.state.mediaUrl = server_.url("/download");
         p.window.编辑框1.SetText("good");
         p.window.下载_按钮.Click();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(fs::path(folder_.path()) / "good.mp3") << "the good file";
    server_.ClearRequests();
    RunningProgram program;
    QWidget* frame = program.window.window.Widget();
    const PaintCounter painted(frame);

    bool pressed = false, closeSent = false;
    int ticksWhileWaiting = 0, paintsBeforeClose = 0;
    Clock::duration handlerTook{};
    // Once the server holds the request and the window has ticked for a while inside the
    // handler, the user presses the frame's close button.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (!pressed || closeSent) return;
      frame->update();
      const auto received = server_.requests();
      const bool held = std::any_of(received.begin(), received.end(),
                                    [&c](const ReceivedRequest& r) { return r.path() == c.waitsOn; });
      if (held && ++ticksWhileWaiting >= 10) {
        paintsBeforeClose = painted.paints;
        vorel::test::RequestClose(frame);
        closeSent = true;
      }
    });
    ticker.start(20);
    QTimer::singleShot(0, frame, [&] {
      pressed = true;
      const auto start = Clock::now();
      c.press(program);
      handlerTook = Clock::now() - start;
    });
    EXPECT_EQ(vorel::platform::RunMessageLoop(), 0);
    ticker.stop();

    EXPECT_TRUE(closeSent);
    // The server would hold on for 30 s and opening media may take 10 s: the handler
    // returned because the window closed.
    EXPECT_LT(handlerTook, std::chrono::seconds(8));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_GT(paintsBeforeClose, 0) << "the window did not repaint while it waited";
    EXPECT_NE(program.state.player.GetMode(), 1);
    EXPECT_EQ(vorel::test::SortedFileNames(folder_.path()), std::vector<std::string>{"good.mp3"});
    EXPECT_TRUE(ReadFile(fs::path(folder_.path()) / "good.mp3") == "the good file")
        << "good.mp3 was replaced";
  }
}

}  // namespace
