// The desktop's player controls (MPRIS 2) driven by real clients, playerctl and
// dbus-send, on a private session bus (this program runs under dbus-run-session), against
// the real window, handlers, media service and search service.
#include "app/media_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QProcess>
#include <QWidget>
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "app/track_selection.h"
#include "platform/codepage/code_page_936.h"
#include "support/catalog_server.h"
#include "support/local_http_server.h"
#include "support/play_link.h"
#include "support/running_program.h"
#include "support/tool_with_events.h"
#include "support/wait_until.h"

namespace vorel::test {
namespace {

// The well-known name the player is expected to take on the session bus. The instance-name test
// builds its fallback by appending ".instance" and the process id to it.
const std::string kBusName = "org.mpris.MediaPlayer2.vorel";
// Every call that DbusSend builds targets this object path, where MPRIS clients address the
// player.
const std::string kObjectPath = "/org/mpris/MediaPlayer2";

// Only builds the argument list, which RunToolWithEvents then runs. --print-reply makes dbus-send
// wait for the answer, so an error reply gives a non-zero exit code and the error name on stderr.
std::vector<std::string> DbusSend(const std::string& busName, const std::string& member,
                                  const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> args = {"dbus-send",         "--session", "--print-reply",
                                   "--dest=" + busName, kObjectPath, member};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return args;
}

// The value of a property as dbus-send prints it ("variant       boolean true" → "boolean true").
std::string Property(const std::string& busName, const std::string& interface, const std::string& name) {
  const ToolOutput output = RunToolWithEvents(
      DbusSend(busName, "org.freedesktop.DBus.Properties.Get", {"string:" + interface, "string:" + name}));
  // The 7 added below is the length of "variant". Skipping that word and the spaces after it turns
  // "variant       boolean true" into "boolean true".
  const auto at = output.out.find("variant");
  // A failed call returns text that cannot match any expected value and carries stderr into the
  // assertion message.
  if (output.exitCode != 0 || at == std::string::npos) return "(failed: " + output.err + ")";
  std::string value = Trimmed(output.out.substr(at + 7));
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

// The exit status is ignored, so commands such as play give no result of their own. Tests check
// their effect through a later "status".
std::string Ctl(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"playerctl", "--player=vorel"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return Trimmed(RunToolWithEvents(args).out);
}

// playerctl --follow status: prints the status it finds, then every change it is told
// of (through PropertiesChanged).
class StatusFollower {
 public:
  // The process starts asynchronously, so callers check started() before relying on its output.
  StatusFollower() { process_.start("playerctl", {"--player=vorel", "--follow", "status"}); }
  // Killing and then waiting keeps the follower from outliving the test and its player.
  ~StatusFollower() {
    process_.kill();
    process_.waitForFinished();
  }
  bool started() { return process_.waitForStarted(); }
  // True once exactly `lines` have been printed.
  bool Printed(const std::string& lines) {
    // Output is appended to printed_ across calls, so each call compares against everything
    // printed since start. This is why the expected strings repeat earlier lines. It returns false
    // if the lines never match before WaitUntil gives up.
    return WaitUntil([&] {
      printed_ += process_.readAllStandardOutput().toStdString();
      return printed_ == lines;
    });
  }
  const std::string& printed() const { return printed_; }

 private:
  QProcess process_;
  std::string printed_;
};

// Each test gets a fresh catalog server and a program pointed at its host. Each test creates its
// own MediaKeys on top of them.
class MediaKeysTest : public ::testing::Test {
 protected:
  CatalogServer server_;
  RunningProgram program_{server_.host()};
};

TEST_F(MediaKeysTest, PlayerctlPlaysPausesAndStops) {
  ASSERT_TRUE(server_.running());
  MediaKeys keys(program_.state, program_.window);
  ASSERT_EQ(keys.BusName(), kBusName);
  EXPECT_EQ(Ctl({"--list-all"}), "vorel");

  StatusFollower follower;  // every status change is announced
  ASSERT_TRUE(follower.started());
  // The follower prints the status it finds before any change, so a stopped player yields
  // "Stopped\n" first.
  EXPECT_TRUE(follower.Printed("Stopped\n")) << follower.printed();

  EXPECT_EQ(Ctl({"status"}), "Stopped");
  // With no row chosen, play must leave the status unchanged.
  Ctl({"play"});  // no row chosen: nothing to play
  EXPECT_EQ(Ctl({"status"}), "Stopped");
  // playerctl quotes object paths.
  EXPECT_EQ(Ctl({"metadata", "mpris:trackid"}), "'/org/mpris/MediaPlayer2/TrackList/NoTrack'");

  // The search fills the list from the catalog server. Selecting row 0 and handling a double click
  // makes it the chosen track.
  program_.window.按钮1.Click();  // 百花香
  ASSERT_GT(program_.window.音乐_列表框.RowCount(), 0);
  program_.window.音乐_列表框.SelectRow(0);
  OnTrackDoubleClicked(program_.state, program_.window);
  // The list cells hold code page 936 text. They are converted to UTF-8 to compare with what
  // playerctl prints.
  const std::string song = platform::Cp936ToUtf8(program_.window.音乐_列表框.CellText(0, 0));
  const std::string singer = platform::Cp936ToUtf8(program_.window.音乐_列表框.CellText(0, 1));

  Ctl({"play"});
  EXPECT_EQ(Ctl({"status"}), "Playing");
  EXPECT_EQ(program_.window.时钟1.GetPeriod(), 1000);  // as 播放 does
  ASSERT_GT(program_.state.totalSeconds, 0);
  // mpris:length is in microseconds. A 180-second track, for example, gives 180 × 1000000 =
  // 180000000.
  EXPECT_EQ(
      Ctl({"metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{mpris:trackid}}|{{mpris:length}}"}),
      song + "|" + singer + "|'/org/vorel/Vorel/track/1'|" +
          std::to_string(program_.state.totalSeconds * 1000000LL));
  // The position moves while playing, so only its sign is checked.
  EXPECT_GE(std::stod(Ctl({"position"})), 0.0);

  Ctl({"pause"});
  EXPECT_EQ(Ctl({"status"}), "Paused");
  EXPECT_EQ(program_.window.时钟1.GetPeriod(), 0);  // as 暂停 does
  Ctl({"play-pause"});
  EXPECT_EQ(Ctl({"status"}), "Playing");
  Ctl({"play-pause"});
  EXPECT_EQ(Ctl({"status"}), "Paused");
  Ctl({"play"});
  EXPECT_EQ(Ctl({"status"}), "Playing");
  Ctl({"stop"});
  EXPECT_EQ(Ctl({"status"}), "Stopped");
  EXPECT_EQ(program_.window.进度条1.GetPosition(), 0);  // as 停止 does
  // The full history since start: the initial Stopped, then one line for each of the six changes
  // made above.
  EXPECT_TRUE(follower.Printed("Stopped\nPlaying\nPaused\nPlaying\nPaused\nPlaying\nStopped\n"))
      << follower.printed();
}

// Media that play to their end stop by themselves, and the players are told.
TEST_F(MediaKeysTest, TheEndOfTheMediaIsAnnounced) {
  MediaKeys keys(program_.state, program_.window);
  ASSERT_EQ(keys.BusName(), kBusName);
  StatusFollower follower;
  ASSERT_TRUE(follower.started());
  ASSERT_TRUE(follower.Printed("Stopped\n")) << follower.printed();
  // The two-second file plays to its end with no further call, so the final Stopped can only come
  // from the end of the media.
  PlayLink(program_.state, program_.window, server_.MediaUrl("李娜娜 - 雪花.mp3"));  // 2 s
  ASSERT_EQ(program_.state.playingTrack, 1) << "the media did not open";
  EXPECT_TRUE(follower.Printed("Stopped\nPlaying\nStopped\n")) << follower.printed();
}

TEST_F(MediaKeysTest, PropertiesAndRaise) {
  MediaKeys keys(program_.state, program_.window);
  ASSERT_EQ(keys.BusName(), kBusName);
  struct Case {
    const char* interface;
    const char* name;
    const char* value;
  };
  // The values are in dbus-send's print format, with strings in double quotes and numbers after
  // their type.
  const Case cases[] = {
      {"org.mpris.MediaPlayer2", "Identity", "string \"Vorel\""},
      {"org.mpris.MediaPlayer2", "DesktopEntry", "string \"org.vorel.Vorel\""},
      {"org.mpris.MediaPlayer2", "CanRaise", "boolean true"},
      {"org.mpris.MediaPlayer2", "CanQuit", "boolean false"},
      {"org.mpris.MediaPlayer2.Player", "PlaybackStatus", "string \"Stopped\""},
      {"org.mpris.MediaPlayer2.Player", "CanPlay", "boolean true"},
      {"org.mpris.MediaPlayer2.Player", "CanPause", "boolean true"},
      {"org.mpris.MediaPlayer2.Player", "CanControl", "boolean true"},
      {"org.mpris.MediaPlayer2.Player", "CanSeek", "boolean false"},
      {"org.mpris.MediaPlayer2.Player", "CanGoNext", "boolean false"},
      {"org.mpris.MediaPlayer2.Player", "CanGoPrevious", "boolean false"},
      {"org.mpris.MediaPlayer2.Player", "Position", "int64 0"},
  };
  // Streaming the property name means a failure shows which property differed.
  for (const Case& c : cases) EXPECT_EQ(Property(kBusName, c.interface, c.name), c.value) << c.name;

  QWidget* widget = program_.window.window.Widget();
  widget->showMinimized();
  // Raise is only meaningful on a window that is really minimized, so the test waits for that
  // first.
  ASSERT_TRUE(WaitUntil([widget] { return widget->isMinimized(); }));
  EXPECT_EQ(RunToolWithEvents(DbusSend(kBusName, "org.mpris.MediaPlayer2.Raise")).exitCode, 0);
  EXPECT_TRUE(WaitUntil([widget] { return !widget->isMinimized() && widget->isVisible(); }));
}

// A name already held elsewhere: the player takes the instance name beside it.
TEST_F(MediaKeysTest, TakesAnInstanceNameWhenTheNameIsHeld) {
  // A separate named connection takes the well-known name first, so MediaKeys cannot get it.
  QDBusConnection holder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "holder");
  ASSERT_TRUE(holder.registerService(QString::fromStdString(kBusName)));
  {
    MediaKeys keys(program_.state, program_.window);
    const std::string instance = kBusName + ".instance" + std::to_string(::getpid());
    EXPECT_EQ(keys.BusName(), instance);
    EXPECT_EQ(Property(instance, "org.mpris.MediaPlayer2", "Identity"), "string \"Vorel\"");
  }
  QDBusConnection::disconnectFromBus("holder");
}

// While 播放 or 下载 waits on the network, a call is refused with an error, as clicks are
// dropped then; once it is over, calls are taken again. The server holds its answer until
// the client has had its reply, so the call always arrives during the wait.
struct WaitCase {
  const char* name;
  bool download;  // else 播放
};

// Makes gtest print a case by its name rather than as raw bytes.
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class MediaKeysWhileWaiting : public MediaKeysTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(MediaKeysWhileWaiting, CallsAreRefused) {
  MediaKeys keys(program_.state, program_.window);
  ASSERT_EQ(keys.BusName(), kBusName);
  LocalHttpServer held;
  ASSERT_TRUE(held.running());
  // Becomes true when the dbus-send client exits. The held handler withholds its 404 until then,
  // so the handler's network wait spans the entire D-Bus call.
  std::atomic<bool> answered = false;
  held.Handle("/held", [&answered](const ReceivedRequest&) {
    Reply reply;
    reply.status = 404;
    reply.reason = "Not Found";
    reply.answerWhen = [&answered] { return answered.load(); };
    return reply;
  });

  QProcess client;
  // The finished signal is delivered through the event loop while the handler waits on the
  // network.
  QObject::connect(&client, &QProcess::finished, [&answered] { answered = true; });
  // The client starts before the click, so its Play call is in flight while 播放 or 下载 is blocked on
  // the held server.
  client.start("dbus-send", {"--session", "--print-reply", QString::fromStdString("--dest=" + kBusName),
                             QString::fromStdString(kObjectPath), "org.mpris.MediaPlayer2.Player.Play"});
  ASSERT_TRUE(client.waitForStarted());
  // 下载 uses the media address directly, while 播放 goes through PlayLink's one-row list.
  if (GetParam().download) {
    program_.state.mediaUrl = held.url("/held");
    program_.window.下载_按钮.Click();
  } else {
    PlayLink(program_.state, program_.window, held.url("/held"));
  }
  ASSERT_TRUE(WaitUntil([&client] { return client.state() == QProcess::NotRunning; }));
  // A refused call shows up as a non-zero exit code and the Busy error name on stderr.
  EXPECT_NE(client.exitCode(), 0);
  EXPECT_NE(client.readAllStandardError().toStdString().find("org.vorel.Vorel.Error.Busy"),
            std::string::npos);
  // A request reached the held server, so the handler really was waiting on the network when the
  // call came.
  EXPECT_FALSE(held.requests().empty());

  // With the wait over, the same call must now succeed.
  const ToolOutput after = RunToolWithEvents(DbusSend(kBusName, "org.mpris.MediaPlayer2.Player.Play"));
  EXPECT_EQ(after.exitCode, 0) << after.err;
}

// The lambda names the instances after each case, giving test names ending in /play and /download.
INSTANTIATE_TEST_SUITE_P(Handlers, MediaKeysWhileWaiting,
                         ::testing::Values(WaitCase{"play", false}, WaitCase{"download", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::test
