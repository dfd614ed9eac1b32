// The media command interface over GStreamer: real audio from the local catalog service
// over HTTPS, played through a real playbin (a clocked null sink when there is no sound
// device), and the command parser on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mci/gst_playback.h"
#include "platform/mci/mci_command.h"
#include "platform/mci/mci_device_table.h"
#include "platform/mci/mci_errors.h"
#include "platform/mci/mci_send_string.h"
#include "support/catalog_server.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "support/wait_until.h"

namespace vorel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How far a playing position may lead the time since play was asked for: the sink's own
// lead. A paused position does not move at all.
constexpr int kSinkLead = 250;

// Return code and reply text of one command; code starts at -1, and Send always overwrites it.
struct Answer {
  int code = -1;
  std::string reply;
};

// The buffer is one byte longer than replyLength and filled with '#', so bytes the service leaves
// alone stay visible, and the reply is read up to the first zero. Example: with replyLength 5, a
// reply cut to "mill" leaves "mill", a zero and one '#', and reads as "mill". With no zero at all,
// the whole buffer, '#' included, becomes the reply.
Answer Send(const std::string& command, int replyLength = 128) {
  std::string buffer(static_cast<std::size_t>(replyLength) + 1, '#');
  Answer answer;
  answer.code = MciSendString(command, buffer.data(), replyLength);
  answer.reply = buffer.substr(0, buffer.find('\0'));
  return answer;
}

// Reads the reply with atoi, so an empty or non-numeric reply gives 0.
int Number(const std::string& command) { return std::atoi(Send(command).reply.c_str()); }

// Songs of the sample library.
constexpr std::string_view kCbrWithoutHeader = "陈静 - 花开.mp3";  // 5 s, 128 kbit/s, no Xing header
constexpr std::string_view kFlac = "林小雨 - 百花香.flac";         // 3 s
constexpr std::string_view kLong = "白云乐队 - 长夜.mp3";          // 135 s, 320 kbit/s
constexpr std::string_view kShort = "李娜娜 - 雪花.mp3";           // 2 s

// TearDown closes every media after each test, so an alias opened in one test is free again in the
// next.
class MciServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { catalog = std::make_unique<test::CatalogServer>(); }
  static void TearDownTestSuite() {
    // Media are closed before the service they stream from is stopped.
    Send("close all");
    catalog.reset();
  }

  void SetUp() override { ASSERT_TRUE(catalog->running()) << "the local catalog service did not start"; }
  void TearDown() override { Send("close all"); }

  static std::string MediaUrl(std::string_view file) { return catalog->MediaUrl(std::string(file)); }

  // Opens a catalog song by address under the alias, in the same words MciPlayer's open uses, and
  // returns only the code, which is 0 on success.
  static int Open(std::string_view file, const std::string& alias) {
    return Send("open \"" + MediaUrl(file) + "\" type MPEGVideo alias " + alias).code;
  }

  static inline std::unique_ptr<test::CatalogServer> catalog;
};

TEST_F(MciServiceTest, PlaysPausesResumesStopsAndCloses) {
  ASSERT_EQ(Open(kCbrWithoutHeader, "song"), 0);
  EXPECT_EQ(Send("status song mode").reply, "stopped");
  EXPECT_EQ(Send("status song position").reply, "0");

  // Taken before play is sent, so the elapsed time below is never shorter than the time the sink
  // had to advance.
  const auto started = Clock::now();
  ASSERT_EQ(Send("play song from 0").code, 0);
  EXPECT_EQ(Send("status song mode").reply, "playing");
  ASSERT_TRUE(test::WaitUntil([] { return Number("status song position") >= 1000; }));
  // The sink keeps to the clock: the position never runs ahead of the time that passed
  // since play was sent. The time is read after the position, so a slow machine only
  // widens the margin; kSinkLead allows for the sink's own lead.
  const int position = Number("status song position");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  // For example, with 1100 ms elapsed, a position above 1350 would fail.
  EXPECT_LE(position, elapsed + kSinkLead);

  ASSERT_EQ(Send("pause song").code, 0);
  EXPECT_EQ(Send("status song mode").reply, "paused");
  const int held = Number("status song position");
  const auto pausedAt = Clock::now();
  // Wait 400 ms of wall time; a running position would have moved about that far, so an exact
  // match shows it stood still.
  ASSERT_TRUE(test::WaitUntil([&] { return Clock::now() - pausedAt > 400ms; }));
  EXPECT_EQ(Number("status song position"), held) << "a paused position holds exactly";
  EXPECT_EQ(Send("pause song").code, 0) << "pausing paused media is accepted";

  ASSERT_EQ(Send("resume song").code, 0);
  EXPECT_EQ(Send("status song mode").reply, "playing");
  // After resume the position must pass held by 300 ms, showing that it advances again from where
  // it was held.
  ASSERT_TRUE(test::WaitUntil([&] { return Number("status song position") >= held + 300; }));

  ASSERT_EQ(Send("stop song").code, 0);
  EXPECT_EQ(Send("status song mode").reply, "stopped");
  EXPECT_NE(Send("pause song").code, 0) << "stopped media refuses pause";
  EXPECT_NE(Send("resume song").code, 0);

  ASSERT_EQ(Send("close song").code, 0);
  // Once closed, the alias is unknown: status, pause, play and a second close all give the same
  // invalid-name code.
  EXPECT_EQ(Send("status song mode").code, mci_error::kInvalidDeviceName);
  EXPECT_EQ(Send("pause song").code, mci_error::kInvalidDeviceName);
  EXPECT_EQ(Send("play song from 0").code, mci_error::kInvalidDeviceName);
  EXPECT_EQ(Send("close song").code, mci_error::kInvalidDeviceName);
}

TEST_F(MciServiceTest, LengthIsKnownRightAfterOpenAndAfterPlay) {
  struct Case {
    std::string_view file;
    int lengthMs;
    int toleranceMs;
  };
  const Case cases[] = {
      {kCbrWithoutHeader, 5000, 150},  // encoder delay and padding add up to ~50 ms
      {kFlac, 3000, 20},
      {kLong, 135000, 300},
  };
  // Each length is read right after open, before anything has played, then again while playing,
  // both plain and for track 1; the tolerance widens with the file's length and format.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file));
    ASSERT_EQ(Open(c.file, "measured"), 0);
    EXPECT_NEAR(Number("status measured length"), c.lengthMs, c.toleranceMs);
    ASSERT_EQ(Send("play measured from 0").code, 0);
    EXPECT_NEAR(Number("status measured length"), c.lengthMs, c.toleranceMs);
    EXPECT_NEAR(Number("status measured length track 1"), c.lengthMs, c.toleranceMs);
    ASSERT_EQ(Send("close measured").code, 0);
  }
  // A file name (blanks, Chinese) opens as well as an address.
  ASSERT_EQ(Send("open \"" + test::SampleMusicDir() + "/" + std::string(kFlac) + "\" alias local").code, 0);
  // The open above names no type, yet it reads the same 3 s length.
  EXPECT_NEAR(Number("status local length"), 3000, 20);
}

TEST_F(MciServiceTest, MediaThatPlayedToItsEndIsStoppedAndPlaysAgainFromTheStart) {
  // Played from 2200 ms of the 3 s file, the media runs out about 800 ms later.
  ASSERT_EQ(Open(kFlac, "ending"), 0);
  ASSERT_EQ(Send("play ending from 2200").code, 0);
  ASSERT_TRUE(test::WaitUntil([] { return Send("status ending mode").reply == "stopped"; }));
  // At the end the position stays within 100 ms of the length.
  EXPECT_NEAR(Number("status ending position"), 3000, 100);
  EXPECT_NE(Send("pause ending").code, 0) << "media at its end refuses pause";
  EXPECT_NE(Send("resume ending").code, 0);

  // A play without from must restart at 0: a position past 100 yet under 2500 shortly afterwards
  // cannot come from media still parked at 3000.
  ASSERT_EQ(Send("play ending").code, 0);
  EXPECT_EQ(Send("status ending mode").reply, "playing");
  ASSERT_TRUE(test::WaitUntil([] { return Number("status ending position") > 100; }));
  EXPECT_LT(Number("status ending position"), 2500);
}

TEST_F(MciServiceTest, PlayToStopsThereAndRepeatStartsOver) {
  ASSERT_EQ(Open(kCbrWithoutHeader, "bounded"), 0);
  // Starting at 500 and bounded at 1200, the media stops about 700 ms later with its position near
  // 1200.
  ASSERT_EQ(Send("play bounded from 500 to 1200").code, 0);
  ASSERT_TRUE(test::WaitUntil([] { return Send("status bounded mode").reply == "stopped"; }));
  EXPECT_NEAR(Number("status bounded position"), 1200, 100);

  // A later play without "to" runs past the old bound.
  ASSERT_EQ(Send("play bounded from 1000").code, 0);
  // Passing 1500 shows that the earlier bound of 1200 no longer applies.
  ASSERT_TRUE(test::WaitUntil([] { return Number("status bounded position") > 1500; }));

  // The 2 s song starts at 1500 with repeat. Its position first passes 1700 and later drops below
  // 1000, which only a restart from the beginning explains, while the mode stays playing.
  ASSERT_EQ(Open(kShort, "looped"), 0);
  ASSERT_EQ(Send("seek looped to 1500").code, 0);
  ASSERT_EQ(Send("play looped repeat").code, 0);
  ASSERT_TRUE(test::WaitUntil([] { return Number("status looped position") > 1700; }));
  ASSERT_TRUE(test::WaitUntil([] { return Number("status looped position") < 1000; }))
      << "repeat starts again at the end";
  EXPECT_EQ(Send("status looped mode").reply, "playing");
}

TEST_F(MciServiceTest, SeeksAndStepsLeaveTheMediaWhereAsked) {
  ASSERT_EQ(Open(kCbrWithoutHeader, "seeker"), 0);
  const int length = Number("status seeker length");
  ASSERT_GT(length, 4000);

  struct Case {
    std::string command;
    int position;
    std::string mode;
  };
  // Run in order on one media, each case starting where the last one left it, within 60 ms. Steps
  // count frames of 40 ms here: 2000 plus 10 frames is 2400, one frame back is 2360, and one
  // forward is 2400 again. Five back from 0 stays at 0. Seeks leave the media stopped, and steps
  // leave it paused.
  const Case cases[] = {
      {"seek seeker to 2000", 2000, "stopped"},  {"step seeker by 10", 2400, "paused"},
      {"step seeker reverse", 2360, "paused"},   {"step seeker", 2400, "paused"},
      {"seek seeker to start", 0, "stopped"},    {"step seeker by -5", 0, "paused"},
      {"seek seeker to end", length, "stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Send(c.command).code, 0);
    EXPECT_NEAR(Number("status seeker position"), c.position, 60);
    EXPECT_EQ(Send("status seeker mode").reply, c.mode);
  }
  // A seek or a play start beyond the length, and a play whose start lies after its end, are out
  // of range.
  EXPECT_EQ(Send("seek seeker to " + std::to_string(length + 1000)).code, mci_error::kOutOfRange);
  EXPECT_EQ(Send("play seeker from " + std::to_string(length + 1000)).code, mci_error::kOutOfRange);
  EXPECT_EQ(Send("play seeker from 2000 to 1000").code, mci_error::kOutOfRange);
}

TEST_F(MciServiceTest, SettingsAndTheirStatus) {
  ASSERT_EQ(Open(kFlac, "knobs"), 0);
  struct Case {
    std::string command;
    int code;
    std::string query;  // asked afterwards when not empty
    std::string reply;
  };
  // Cases run in order, so each query sees the settings left by earlier cases. 1001 is refused and
  // the volume stays 250; "ms" is accepted; tmsf is refused and the format stays milliseconds; the
  // one track makes the current track 1 and track 2 out of range; the door is unsupported on an
  // opened media alias.
  const Case cases[] = {
      {"status knobs volume", 0, "", ""},
      {"setaudio knobs volume to 250", 0, "status knobs volume", "250"},
      {"setaudio knobs volume to 1001", mci_error::kOutOfRange, "status knobs volume", "250"},
      {"setvideo knobs brightness to 700", 0, "status knobs brightness", "700"},
      {"set knobs time format milliseconds", 0, "status knobs time format", "milliseconds"},
      {"set knobs time format ms", 0, "", ""},
      {"set knobs time format tmsf", mci_error::kBadTimeFormat, "status knobs time format", "milliseconds"},
      {"status knobs current track", 0, "status knobs current track", "1"},
      {"status knobs length track 2", mci_error::kOutOfRange, "", ""},
      {"set knobs door open", mci_error::kUnsupportedFunction, "", ""},
  };
  // A fresh media reports volume 1000 before any setting.
  EXPECT_EQ(Send("status knobs volume").reply, "1000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Send(c.command).code, c.code);
    if (!c.query.empty()) {
      EXPECT_EQ(Send(c.query).reply, c.reply);
    }
  }
  // The reply is cut to the buffer, zero-terminated, and the cut is reported.
  EXPECT_EQ(Send("status knobs time format", 5).code, mci_error::kParamOverflow);
  // A 5-byte buffer holds four characters and the zero.
  EXPECT_EQ(Send("status knobs time format", 5).reply, "mill");
  // "stopped" has seven characters, so 8 bytes hold it whole.
  EXPECT_EQ(Send("status knobs mode", 8).reply, "stopped");
}

TEST_F(MciServiceTest, CommandsWithoutOpenMediaAndFailedOpensAreRefused) {
  ASSERT_EQ(Open(kFlac, "present"), 0);

  struct Case {
    std::string command;
    int code;
  };
  // An HTTPS address on test::RefusedPort(), for the open that must fail as file not found.
  const std::string refused = "https://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/media/a.mp3";
  // The catalog's search page answers but is not audio, so it fails as an invalid file rather than
  // a missing one. An empty quoted device counts as a missing name, PRESENT clashes with the open
  // alias present, and the same song under type waveaudio is refused even though it exists.
  const Case cases[] = {
      {"pause never", mci_error::kInvalidDeviceName},
      {"pause ", mci_error::kMissingDeviceName},
      {"status nobody position", mci_error::kInvalidDeviceName},
      {"open \"" + MediaUrl("nothing here.mp3") + "\" type MPEGVideo alias gone", mci_error::kFileNotFound},
      {"open \"" + catalog->baseUrl() + "/?kw=x&p=1&lx=kw\" type MPEGVideo alias page",
       mci_error::kInvalidFile},
      {"open \"" + refused + "\" type MPEGVideo alias nohost", mci_error::kFileNotFound},
      {"open \"/nonexistent/folder/song.mp3\" type MPEGVideo alias nofile", mci_error::kFileNotFound},
      {"open \"\" type MPEGVideo alias empty", mci_error::kMissingDeviceName},
      {"open \"" + MediaUrl(kShort) + "\" type MPEGVideo alias PRESENT", mci_error::kDuplicateAlias},
      {"open \"" + MediaUrl(kShort) + "\" type waveaudio alias wave", mci_error::kDeviceNotInstalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Send(c.command).code, c.code);
  }
  // No refused open leaves its alias behind.
  for (const char* alias : {"gone", "page", "nohost", "nofile", "wave"}) {
    EXPECT_EQ(Send(std::string("pause ") + alias).code, mci_error::kInvalidDeviceName) << alias;
  }

  // Aliases are matched without regard to case; the open media is untouched by all this.
  EXPECT_EQ(Send("status PRESENT mode").reply, "stopped");
}

// Open, play, seek and step say why they failed; an open that GStreamer refused carries
// GStreamer's own words.
TEST_F(MciServiceTest, PlaybackResultsCarryTheirReason) {
  struct OpenCase {
    std::string location;
    PlaybackError error;
  };
  const OpenCase opens[] = {
      {MediaUrl("nothing here.mp3"), PlaybackError::kNotFound},
      {catalog->baseUrl() + "/?kw=x&p=1&lx=kw", PlaybackError::kNotAudio},
  };
  for (const OpenCase& c : opens) {
    SCOPED_TRACE(c.location);
    // GstPlayback::Open gives either a playback or a failed status; the status tests false and
    // names its error, with a detail text that is not empty in either case.
    const GstPlayback::OpenResult failed = GstPlayback::Open(c.location);
    EXPECT_FALSE(failed.playback);
    EXPECT_FALSE(failed.status);
    EXPECT_EQ(failed.status.error, c.error);
    EXPECT_FALSE(failed.status.detail.empty());
  }

  // From here on, the 3 s FLAC is open, and the cases below run on it in order.
  GstPlayback::OpenResult opened = GstPlayback::Open(MediaUrl(kFlac));  // 3 s
  ASSERT_TRUE(opened.playback) << opened.status.detail;
  EXPECT_TRUE(opened.status);
  GstPlayback& playback = *opened.playback;
  struct Case {
    const char* what;
    std::function<PlaybackResult()> operation;
    PlaybackError error;
  };
  // Against the 3000 ms length: a start at 4000, an end at 3500, a seek to 3500 and an end before
  // the start are out of range; the seek, step and play inside the length succeed.
  const Case cases[] = {
      {"play from beyond the end", [&] { return playback.Play(4000, std::nullopt, false); },
       PlaybackError::kOutOfRange},
      {"play to beyond the end", [&] { return playback.Play(0, 3500, false); }, PlaybackError::kOutOfRange},
      {"play to before from", [&] { return playback.Play(2000, 1000, false); }, PlaybackError::kOutOfRange},
      {"seek beyond the end", [&] { return playback.Seek(3500); }, PlaybackError::kOutOfRange},
      {"seek inside", [&] { return playback.Seek(1000); }, PlaybackError::kNone},
      {"step", [&] { return playback.Step(5); }, PlaybackError::kNone},
      {"seek to the end", [&] { return playback.SeekToEnd(); }, PlaybackError::kNone},
      {"play inside", [&] { return playback.Play(0, 2000, false); }, PlaybackError::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlaybackResult result = c.operation();
    EXPECT_EQ(result.error, c.error) << result.detail;
    // A result tests true exactly when its error is kNone.
    EXPECT_EQ(static_cast<bool>(result), c.error == PlaybackError::kNone);
  }
}

// HTTPS media trust the authority named by SSL_CERT_FILE, and only that. (A server that
// this process already reached with a trusted certificate may resume that TLS session
// without a new check, so the refusal is tried on a server not reached before.)
TEST_F(MciServiceTest, HttpsTrustsTheAuthorityOfSslCertFile) {
  // tls.server() supplies the server's certificate and key files, and tls.caFile() supplies the
  // authority file trusted further down.
  test::TestTls tls;
  ASSERT_TRUE(tls.ok()) << tls.log();
  test::LocalHttpServer server(test::LocalHttpServer::Tls{tls.server().certFile, tls.server().keyFile});
  ASSERT_TRUE(server.running());
  // The short song, read whole as raw bytes, is what the server hands out.
  std::ifstream file(test::SampleMusicDir() + "/" + std::string(kShort), std::ios::binary);
  const std::string song((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(song.empty());
  server.Handle("/song.mp3", [&song](const test::ReceivedRequest&) {
    test::Reply reply;
    reply.headerLines = {"Content-Type: audio/mpeg"};
    reply.body = song;
    return reply;
  });
  const std::string open = "open \"" + server.url("/song.mp3", "localhost") + "\" type MPEGVideo alias ";
  {
    // While this guard lives, trust rests on the catalog's authority, which the test expects to
    // reject this server.
    test::ScopedTrustFile trust(catalog->caFile());
    EXPECT_EQ(Send(open + "untrusted").code, mci_error::kFileNotFound);
  }
  {
    test::ScopedTrustFile trust(tls.caFile());
    ASSERT_EQ(Send(open + "trusted").code, 0);
    // A 2 s song, so the length must come within 150 ms of 2000.
    EXPECT_NEAR(Number("status trusted length"), 2000, 150);
  }
}

// A stream whose server hangs up early (and refuses ranges, so it cannot be resumed)
// ends up stopped rather than "playing" for ever: pause is refused, so the program opens
// it afresh, and another play stops again. The server holds its first hang-up until the
// open has succeeded, so the break always comes while the media is open.
TEST_F(MciServiceTest, StreamCutShortEndsStopped) {
  std::ifstream file(test::SampleMusicDir() + "/" + std::string(kCbrWithoutHeader), std::ios::binary);
  const std::string song((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The song runs 5 s at 128 kbit/s, which is 16000 bytes a second, so closeAfter 24000 is about
  // 1.5 s, and the file must be well above that size.
  ASSERT_GT(song.size(), 60000u);
  test::LocalHttpServer server;
  ASSERT_TRUE(server.running());
  // Shared between this test and the server's hangUpWhen callback.
  std::atomic<bool> opened = false;
  server.Handle("/cut.mp3", [&song, &opened](const test::ReceivedRequest&) {
    test::Reply reply;
    reply.headerLines = {"Content-Type: audio/mpeg"};
    reply.body = song;
    reply.closeAfter = 24000;  // about 1.5 s of the 5 s
    reply.hangUpWhen = [&opened] { return opened.load(); };
    return reply;
  });
  ASSERT_EQ(Send("open \"" + server.url("/cut.mp3") + "\" type MPEGVideo alias cut").code, 0);
  opened = true;
  const auto stopped = [] { return Send("status cut mode").reply == "stopped"; };
  // Two rounds: a second play of the broken stream must also end stopped.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Send("play cut from 0");  // refused, or accepted and soon broken off
    ASSERT_TRUE(test::WaitUntil(stopped));
    EXPECT_NE(Send("pause cut").code, 0);
    EXPECT_NE(Send("resume cut").code, 0);
  }
  EXPECT_GE(server.requests().size(), 2u) << "playing again asks the server again";
}

TEST_F(MciServiceTest, CloseAllClosesEveryOpenMedia) {
  ASSERT_EQ(Open(kFlac, "first"), 0);
  ASSERT_EQ(Open(kShort, "second"), 0);
  ASSERT_EQ(Send("play second from 0").code, 0);
  // Naming second does not limit the close: first is closed too.
  EXPECT_EQ(Send("close second all").code, 0);
  EXPECT_EQ(Send("status first mode").code, mci_error::kInvalidDeviceName);
  EXPECT_EQ(Send("status second mode").code, mci_error::kInvalidDeviceName);
  // close all with nothing left open still succeeds.
  EXPECT_EQ(Send("close all").code, 0);
}

// "set cdaudio door": the tray of the first drive that opens, refused when there is none or
// the device is no drive. Tried on a file and a missing name, never on a real drive.
TEST(MciDeviceTable, TheCdDoorIsRefusedWithoutADrive) {
  // A regular file named cdrom in a temporary folder gives the table a device that exists but is
  // no drive.
  const test::TempDir folder("vorel-cd-door");
  ASSERT_FALSE(folder.path().empty());
  const std::string notADrive = folder.path() + "/cdrom";
  std::ofstream(notADrive) << "no tray here";
  struct Case {
    std::vector<std::string> devices;
    const char* command;
  };
  // Both door open and door closed parse, and each is refused as not ready; the empty list gives
  // the table no device at all.
  const Case cases[] = {
      {{notADrive}, "set cdaudio door open"},
      {{notADrive}, "set cdaudio door closed"},
      {{"/nonexistent/cdrom"}, "set cdaudio door open"},
      {{}, "set cdaudio door open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The table is built over the listed device paths, and the parsed command runs against it
    // directly, without MciSendString.
    MciDeviceTable table(c.devices);
    const MciParseResult parsed = ParseMciCommand(c.command);
    ASSERT_EQ(parsed.error, 0);
    // Preset so the check below shows that Execute clears the reply on failure.
    std::string reply = "untouched";
    EXPECT_EQ(table.Execute(parsed.command, reply), mci_error::kDeviceNotReady);
    EXPECT_EQ(reply, "");
  }
}

// Any text at all: the parser answers with an error or a command, and never reads
// beyond the text.
TEST(MciCommandParser, SurvivesArbitraryText) {
  // Command words, separators, a digit run too long for int, non-ASCII bytes and quoted text,
  // joined at random into candidate commands.
  const std::string_view pieces[] = {
      "open", "play", "status",  "set",    "step",       "seek",   "close", "setaudio",
      "\"",   " ",    "\t",      "to",     "from",       "by",     "-",     "99999999999",
      "a",    "all",  "time",    "format", "track",      "length", "door",  "\xB0\xD9",
      "\0",   "1",    "reverse", "volume", "brightness", "notify", "alias", "\"x y\""};
  // A fixed seed for the linear congruential step below, so every run tries the same 20000 texts;
  // each draw keeps 15 bits of the state.
  unsigned state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Zero to seven pieces, so the empty text is tried too.
    const unsigned count = next() % 8;
    for (unsigned j = 0; j < count; ++j) text += pieces[next() % std::size(pieces)];
    const MciParseResult result = ParseMciCommand(text);
    if (result.error == 0) {
      ++parsed;
      // A command that parses always has a device, and a failure is a positive error code.
      EXPECT_FALSE(result.command.device.empty()) << text;
    } else {
      EXPECT_GT(result.error, 0) << text;
    }
  }
  // At least one text must parse, so the loop exercises the success path as well.
  EXPECT_GT(parsed, 0);
}

// Each malformed text maps to one error, and MciSendString returns the parser's code unchanged
// even with no reply buffer.
TEST(MciCommandParser, RefusesMalformedCommands) {
  struct Case {
    std::string_view text;
    int error;
  };
  // Empty or blank-only text is a missing command. An empty quoted name counts as no name. A
  // negative play start is a bad integer, though step by -3 parses, and eleven digits overflow int
  // and are refused like trailing letters. A bound with repeat, or reverse with by, is an
  // incompatible pair, and a second status item is an unrecognized keyword.
  const Case cases[] = {
      {"", mci_error::kMissingCommandString},
      {"   \t ", mci_error::kMissingCommandString},
      {"dance a", mci_error::kUnrecognizedCommand},
      {"pause", mci_error::kMissingDeviceName},
      {"pause ", mci_error::kMissingDeviceName},
      {"pause \"\"", mci_error::kMissingDeviceName},
      {"pause a now", mci_error::kUnrecognizedKeyword},
      {"open \"http://x/a.mp3 type MPEGVideo alias a", mci_error::kNoClosingQuote},
      {"open \"http://x/a.mp3\" type", mci_error::kMissingStringArgument},
      {"open \"http://x/a.mp3\" alias", mci_error::kMissingStringArgument},
      {"open \"http://x/a.mp3\" alias a alias b", mci_error::kDuplicateFlags},
      {"open \"http://x/a.mp3\" parent x", mci_error::kBadInteger},
      {"open \"http://x/a.mp3\" style sideways", mci_error::kUnrecognizedKeyword},
      {"play a from", mci_error::kMissingParameter},
      {"play a from -5", mci_error::kBadInteger},
      {"play a from 12x", mci_error::kBadInteger},
      {"play a from 99999999999", mci_error::kBadInteger},
      {"play a to 5 repeat", mci_error::kFlagsNotCompatible},
      {"play a from 1 from 2", mci_error::kDuplicateFlags},
      {"seek a", mci_error::kMissingParameter},
      {"seek a to", mci_error::kMissingParameter},
      {"seek a 100", mci_error::kUnrecognizedKeyword},
      {"seek a to middle", mci_error::kBadInteger},
      {"status a", mci_error::kMissingParameter},
      {"status a time", mci_error::kMissingParameter},
      {"status a colour", mci_error::kUnrecognizedKeyword},
      {"status a length track", mci_error::kMissingParameter},
      {"status a position position", mci_error::kUnrecognizedKeyword},
      {"set a time format", mci_error::kMissingParameter},
      {"set a door ajar", mci_error::kUnrecognizedKeyword},
      {"step a reverse by 2", mci_error::kFlagsNotCompatible},
      {"step a by", mci_error::kMissingParameter},
      {"setaudio a volume 5", mci_error::kUnrecognizedKeyword},
      {"setaudio a volume to", mci_error::kMissingParameter},
      {"setvideo a brightness to -1", mci_error::kBadInteger},
      {"close a everything", mci_error::kUnrecognizedKeyword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ParseMciCommand(c.text).error, c.error);
    EXPECT_EQ(MciSendString(c.text, nullptr, 0), c.error);
  }
}

// Keywords match without regard to case, while the device keeps its case and its blank, and the
// alias is kept as written.
TEST(MciCommandParser, ReadsEveryCommandTheProgramSends) {
  const std::string_view text =
      "OPEN \"https://h:1/a b.mp3\" Type MPEGVideo ALIAS 0A1B parent 4660 style child notify";
  MciParseResult open = ParseMciCommand(text);
  ASSERT_EQ(open.error, 0);
  EXPECT_EQ(open.command.verb, MciVerb::kOpen);
  EXPECT_EQ(open.command.device, "https://h:1/a b.mp3");
  EXPECT_EQ(open.command.alias, "0A1B");
  EXPECT_EQ(open.command.parentWindow, 4660);
  EXPECT_TRUE(open.command.notify);

  MciParseResult play = ParseMciCommand("play A fullscreen from 0 to 9000");
  ASSERT_EQ(play.error, 0);
  EXPECT_EQ(play.command.from, 0);
  EXPECT_EQ(play.command.to, 9000);
  EXPECT_TRUE(play.command.fullscreen);
  EXPECT_TRUE(ParseMciCommand("play A repeat fullscreen").command.repeat);

  struct Case {
    std::string_view text;
    MciVerb verb;
  };
  const Case cases[] = {
      {"pause A", MciVerb::kPause},
      {"resume A", MciVerb::kResume},
      {"stop A", MciVerb::kStop},
      {"close A", MciVerb::kClose},
      {"close A all", MciVerb::kClose},
      {"seek A to 42", MciVerb::kSeek},
      {"seek A to start", MciVerb::kSeek},
      {"seek A to end", MciVerb::kSeek},
      {"status A position", MciVerb::kStatus},
      {"status A length", MciVerb::kStatus},
      {"status A mode", MciVerb::kStatus},
      {"status A time format", MciVerb::kStatus},
      {"status A volume", MciVerb::kStatus},
      {"status A brightness", MciVerb::kStatus},
      {"status A current track", MciVerb::kStatus},
      {"status A length track 3", MciVerb::kStatus},
      {"set A time format tmsf", MciVerb::kSet},
      {"step A", MciVerb::kStep},
      {"step A reverse", MciVerb::kStep},
      {"step A by 7", MciVerb::kStep},
      {"setaudio A volume to 500", MciVerb::kSetAudio},
      {"setvideo A brightness to 500", MciVerb::kSetVideo},
      {"set cdaudio door open", MciVerb::kSet},
      {"set cdaudio door close", MciVerb::kSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const MciParseResult parsed = ParseMciCommand(c.text);
    EXPECT_EQ(parsed.error, 0);
    EXPECT_EQ(parsed.command.verb, c.verb);
    // Door commands name cdaudio as the device; every other case names A.
    EXPECT_EQ(parsed.command.device, c.text.substr(0, 14) == "set cdaudio do" ? "cdaudio" : "A");
  }
  EXPECT_EQ(ParseMciCommand("step A by -3").command.stepFrames, -3);
  // reverse is stored as a step of -1 frames, in the same field that by -3 fills.
  EXPECT_EQ(ParseMciCommand("step A reverse").command.stepFrames, -1);
  EXPECT_EQ(ParseMciCommand("status A length track 3").command.track, 3);
  EXPECT_TRUE(ParseMciCommand("close A all").command.all);
  // The command ends at its first zero byte, as a C string would.
  EXPECT_EQ(ParseMciCommand(std::string_view("pause A\0 junk", 13)).error, 0);
}

}  // namespace
}  // namespace vorel::platform
