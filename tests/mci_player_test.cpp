// MciPlayer: the command strings it sends and how it reads the replies (through a
// sender that records every command and answers from a script, or else passes the
// command on to the real media service), and playback of real audio from the local
// catalog service through the real service.
#include "media/mci_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mci/mci_send_string.h"
#include "support/catalog_server.h"
#include "support/wait_until.h"

namespace vorel {
namespace {

// One call the player made: the command text and the length of the reply buffer it offered, which
// shows whether the player expects a reply. Defaulted equality lets whole vectors of calls be
// compared in one EXPECT_EQ.
struct Sent {
  std::string command;
  int replyLength;
  bool operator==(const Sent&) const = default;
};

// Lets gtest print a Sent in failure messages, quoted and with its reply length.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  return out << '"' << sent.command << "\" (reply " << sent.replyLength << ")";
}

// A default Answer{} accepts the command with an empty reply.
struct Answer {
  int code = 0;
  std::string reply;  // written even when code is not 0, to show that the player ignores it then
  bool write = true;  // false: the buffer is left as the player filled it
};

// Records what the player sends. `script` answers a command when it gives an answer;
// every other command goes on to the real media service.
class Recorder {
 public:
  std::function<std::optional<Answer>(std::string_view command)> script;
  std::vector<Sent> sent;

  // The sender captures this, so the Recorder must outlive every player built with it. Each call
  // is logged before it is answered, so refused and passed-through commands appear in sent too.
  MciSender sender() {
    return [this](std::string_view command, char* reply, int replyLength) {
      sent.push_back({std::string(command), replyLength});
      const std::optional<Answer> answer = script ? script(command) : std::nullopt;
      if (!answer) return platform::MciSendString(command, reply, replyLength);
      // Nothing is written when the player passed no buffer or a zero length, but the scripted
      // code is still returned.
      if (answer->write && reply && replyLength > 0) {
        // Room is kept for the terminating zero: with replyLength 8, a reply of "0123456789" is
        // cut to "0123456" and then terminated.
        const std::string text = answer->reply.substr(0, static_cast<std::size_t>(replyLength) - 1);
        std::copy(text.begin(), text.end(), reply);
        reply[text.size()] = '\0';
      }
      return answer->code;
    };
  }

  // Answers every command with `answer`.
  void AnswerAll(Answer answer) {
    script = [answer](std::string_view) { return answer; };
  }
};

// The failing code scripted answers use.
constexpr int kRefused = 263;
// The blank in the address shows that Open puts the device in quotes.
const std::string kUrl = "https://music.invalid/a b.mp3";

// A player with an alias whose open the script accepted.
std::string OpenScripted(Recorder& recorder, MciPlayer& player, const std::string& url = kUrl) {
  // Accept every command so the open succeeds, then clear the log so callers see only what they do
  // next.
  recorder.AnswerAll({});
  EXPECT_TRUE(player.Open(url));
  recorder.sent.clear();
  return player.GetAlias();
}

// Base 1 and base 17 and a negative value give empty text; 0 gives "0", and digits above 9 are
// uppercase letters.
TEST(MciPlayer, ToBaseTextWritesDigitsMostSignificantFirst) {
  struct Case {
    int value;
    int base;
    const char* digits;
  };
  const Case cases[] = {
      {0, 16, "0"},    {15, 16, "F"},        {16, 16, "10"}, {255, 16, "FF"},
      {10, 2, "1010"}, {255, 2, "11111111"}, {64, 8, "100"}, {123, 10, "123"},
      {-1, 16, ""},    {5, 1, ""},           {5, 17, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MciPlayer::ToBaseText(c.value, c.base), c.digits) << c.value << " base " << c.base;
  }
}

TEST(MciPlayer, OpenMakesAFreshHexAliasAndSendsTheOpenCommand) {
  Recorder recorder;
  MciPlayer player(recorder.sender());
  EXPECT_EQ(player.GetAlias(), "");
  std::set<std::size_t> lengths;
  std::set<std::string> aliases;
  // Two hundred refused opens: each must still set a new alias of 32 or 33 uppercase hex digits,
  // and over the run both lengths and 200 distinct aliases must appear.
  for (int i = 0; i < 200; ++i) {
    recorder.AnswerAll({kRefused, "", true});  // refused, so that no earlier alias needs closing
    recorder.sent.clear();
    EXPECT_FALSE(player.Open(kUrl));
    const Text alias = player.GetAlias();
    lengths.insert(alias.size());
    aliases.insert(alias);
    EXPECT_TRUE(alias.size() == 32 || alias.size() == 33) << alias;
    EXPECT_EQ(alias.find_first_not_of("0123456789ABCDEF"), Text::npos) << alias;
    // parentWindow 0: the command ends right after the alias.
    EXPECT_EQ(recorder.sent, (std::vector<Sent>{{"open \"" + kUrl + "\" type MPEGVideo alias " + alias, 0}}));
  }
  EXPECT_EQ(lengths, (std::set<std::size_t>{32, 33}));
  EXPECT_EQ(aliases.size(), 200u);

  // A nonzero parent window appends the parent and style flags to the open command.
  player.SetParentWindow(4660);
  EXPECT_EQ(player.GetParentWindow(), 4660);
  recorder.sent.clear();
  player.Open(kUrl);
  EXPECT_EQ(recorder.sent.back().command, "open \"" + kUrl + "\" type MPEGVideo alias " + player.GetAlias() +
                                              " parent 4660 style child notify");
}

// One exact command per operation, and the reply length each passes: 0 for commands that read no
// reply, 127 for positions, lengths and tracks, 8 for the mode, 32 for the time format and 12 for
// volume and brightness.
TEST(MciPlayer, SendsEachOperationsCommand) {
  Recorder recorder;
  MciPlayer player(recorder.sender());
  const std::string a = OpenScripted(recorder, player);
  struct Case {
    std::function<void(MciPlayer&)> operation;
    std::vector<Sent> sent;
  };
  // Among the cases, SetTimeFormat without an argument asks for tmsf, the door commands name
  // cdaudio rather than the alias, and GetLengthSeconds sends the same query as GetLength.
  const Case cases[] = {
      {[](MciPlayer& p) { p.Play(); }, {{"play " + a + " from 0", 0}}},
      {[](MciPlayer& p) { p.Play(0, 9000, true); }, {{"play " + a + " fullscreen from 0 to 9000", 0}}},
      {[](MciPlayer& p) { p.Play(250, 400); }, {{"play " + a + " from 250 to 400", 0}}},
      {[](MciPlayer& p) { p.PlayRepeat(true); }, {{"play " + a + " repeat fullscreen", 0}}},
      {[](MciPlayer& p) { p.PlayRepeat(); }, {{"play " + a + " repeat", 0}}},
      {[](MciPlayer& p) { p.Resume(); }, {{"resume " + a, 0}}},
      {[](MciPlayer& p) { p.Pause(); }, {{"pause " + a, 0}}},
      {[](MciPlayer& p) { p.Stop(); }, {{"stop " + a, 0}}},
      {[](MciPlayer& p) { p.Seek(42); }, {{"seek " + a + " to 42", 0}}},
      {[](MciPlayer& p) { p.SeekToEnd(); }, {{"seek " + a + " to end", 0}}},
      {[](MciPlayer& p) { p.SeekToStart(); }, {{"seek " + a + " to start", 0}}},
      {[](MciPlayer& p) { p.Step(); }, {{"step " + a, 0}}},
      {[](MciPlayer& p) { p.StepReverse(); }, {{"step " + a + " reverse", 0}}},
      {[](MciPlayer& p) { p.StepBy(-3); }, {{"step " + a + " by -3", 0}}},
      {[](MciPlayer& p) { p.SetTimeFormat(); }, {{"set " + a + " time format tmsf", 0}}},
      {[](MciPlayer& p) { p.SetTimeFormat("milliseconds"); },
       {{"set " + a + " time format milliseconds", 0}}},
      {[](MciPlayer& p) { p.CloseAll(); }, {{"close " + a + " all", 0}}},
      {[](MciPlayer& p) { p.OpenDoor(); }, {{"set cdaudio door open", 0}}},
      {[](MciPlayer& p) { p.CloseDoor(); }, {{"set cdaudio door close", 0}}},
      {[](MciPlayer& p) { p.SetBrightness(700); }, {{"setvideo " + a + " brightness to 700", 0}}},
      {[](MciPlayer& p) { p.SetVolume(250); }, {{"setaudio " + a + " volume to 250", 0}}},
      {[](MciPlayer& p) { p.GetPosition(); }, {{"status " + a + " position", 127}}},
      {[](MciPlayer& p) { p.GetLength(); }, {{"status " + a + " length", 127}}},
      {[](MciPlayer& p) { p.GetLengthSeconds(); }, {{"status " + a + " length", 127}}},
      {[](MciPlayer& p) { p.GetMode(); }, {{"status " + a + " mode", 8}}},
      {[](MciPlayer& p) { p.GetTimeFormat(); }, {{"status " + a + " time format", 32}}},
      {[](MciPlayer& p) { p.GetBrightness(); }, {{"status " + a + " brightness", 12}}},
      {[](MciPlayer& p) { p.GetVolume(); }, {{"status " + a + " volume", 12}}},
      {[](MciPlayer& p) { p.GetCurrentTrack(); }, {{"status " + a + " current track", 127}}},
      {[](MciPlayer& p) { p.GetTrackLength(2); }, {{"status " + a + " length track 2", 127}}},
      // A negative start asks for the position first and plays from there.
      {[&](MciPlayer& p) {
         // Only the position query is answered, with 1500; the play that follows gets the default
         // accepting answer.
         recorder.script = [position = "status " + a + " position"](std::string_view c) {
           return c == position ? Answer{0, "1500", true} : Answer{};
         };
         p.Play(-1);
       },
       {{"status " + a + " position", 127}, {"play " + a + " from 1500", 0}}},
  };
  for (const Case& c : cases) {
    // Each case starts from an accepting script and an empty log, so a case that changes the
    // script does not affect the cases after it.
    recorder.AnswerAll({});
    recorder.sent.clear();
    c.operation(player);
    EXPECT_EQ(recorder.sent, c.sent);
  }
  EXPECT_EQ(player.GetAlias(), a) << "no operation but Open and Close changes the alias";
}

TEST(MciPlayer, ReadsRepliesAsTheirCallersExpect) {
  Recorder recorder;
  MciPlayer player(recorder.sender());
  OpenScripted(recorder, player);
  struct Case {
    Answer answer;
    int mode;
    int length;
    int lengthSeconds;
    Text timeFormat;
  };
  // The mode maps exactly "playing" to 1, "stopped" to 2 and "paused" to 3 once trailing blanks
  // are dropped, and anything else, "Playing" included, to 0. Lengths read the leading number, so
  // "  77 ms" gives 77, and seconds truncate: 999 gives 0 and 135042 gives 135. Of these four,
  // only the time format comes back empty when the code is nonzero; mode and length read whatever
  // the buffer holds.
  const Case cases[] = {
      {{0, "playing"}, 1, 0, 0, "playing"},
      {{0, "stopped"}, 2, 0, 0, "stopped"},
      {{0, "paused"}, 3, 0, 0, "paused"},
      {{0, "paused  "}, 3, 0, 0, "paused"},
      {{0, "seeking"}, 0, 0, 0, "seeking"},
      {{0, "Playing"}, 0, 0, 0, "Playing"},
      {{0, ""}, 0, 0, 0, ""},
      {{kRefused, "playing"}, 1, 0, 0, ""},  // a reply written despite the failure is read for the mode
      {{kRefused, "", false}, 0, 0, 0, ""},  // failure, nothing written: all blanks
      {{0, "1000"}, 0, 1000, 1, "1000"},
      {{0, "999"}, 0, 999, 0, "999"},
      {{0, "135042"}, 0, 135042, 135, "135042"},
      {{0, "  77 ms"}, 0, 77, 0, "  77 ms"},
      {{kRefused, "1000"}, 0, 1000, 1, ""},
      {{kRefused, "", false}, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.reply + " / " + std::to_string(c.answer.code));
    recorder.AnswerAll(c.answer);
    EXPECT_EQ(player.GetMode(), c.mode);
    EXPECT_EQ(player.GetLength(), c.length);
    EXPECT_EQ(player.GetLengthSeconds(), c.lengthSeconds);
    EXPECT_EQ(player.GetTimeFormat(), c.timeFormat);
  }
  // Position, current track and track length all read the reply as a number.
  recorder.AnswerAll({0, "1500"});
  EXPECT_EQ(player.GetPosition(), 1500);
  EXPECT_EQ(player.GetCurrentTrack(), 1500);
  EXPECT_EQ(player.GetTrackLength(1), 1500);
  recorder.AnswerAll({0, "0123456789012"});  // longer than a level reply holds: cut to 11 bytes
  // The eleven bytes "01234567890" read as a number give 1234567890, the leading zero falling
  // away.
  EXPECT_EQ(player.GetVolume(), 1234567890);
  EXPECT_EQ(player.GetBrightness(), 1234567890);
  // Resume's result follows the code: 0 gives true and the failing code false.
  recorder.AnswerAll({0, "ok"});
  EXPECT_TRUE(player.Resume());
  recorder.AnswerAll({kRefused, "", true});
  EXPECT_FALSE(player.Resume());
}

TEST(MciPlayer, CloseForgetsTheAliasOnlyWhenItSucceeds) {
  Recorder recorder;
  MciPlayer player(recorder.sender());
  const std::string alias = OpenScripted(recorder, player);
  recorder.AnswerAll({kRefused, "", true});
  EXPECT_FALSE(player.Close());
  // A refused close leaves the alias in place, so a later Close can still name it.
  EXPECT_EQ(player.GetAlias(), alias);

  recorder.AnswerAll({});
  EXPECT_TRUE(player.Close());
  EXPECT_EQ(player.GetAlias(), "");
  // The real service refuses a pause without an alias.
  recorder.script = nullptr;
  recorder.sent.clear();
  EXPECT_FALSE(player.Pause());
  // With no alias the command is only the verb and a blank.
  EXPECT_EQ(recorder.sent, (std::vector<Sent>{{"pause ", 0}}));
  recorder.sent.clear();
  // Destroy sends no close when no alias is held.
  player.Destroy();
  EXPECT_TRUE(recorder.sent.empty()) << "nothing left to close";
}

TEST(MciPlayer, TheOpeningPlayerClosesItsMediaWhenItOpensAnotherOrGoes) {
  Recorder recorder;
  std::vector<Sent> afterwards;
  {
    MciPlayer player(recorder.sender());
    const std::string first = OpenScripted(recorder, player);
    // Opening again first closes the alias this player opened, then opens under a fresh one.
    EXPECT_TRUE(player.Open(kUrl));
    const std::string second = player.GetAlias();
    EXPECT_EQ(recorder.sent,
              (std::vector<Sent>{{"close " + first, 0},
                                 {"open \"" + kUrl + "\" type MPEGVideo alias " + second, 0}}));

    // A refused open owns nothing: the next open has nothing to close.
    recorder.AnswerAll({kRefused, "", true});
    recorder.sent.clear();
    player.Open(kUrl);
    EXPECT_EQ(recorder.sent.size(), 2u) << "closes " << second << ", then the refused open";
    recorder.sent.clear();
    player.Open(kUrl);
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].command.rfind("open ", 0), 0u);

    // A copy names the same alias but leaves the media to the player that opened it.
    const std::string third = OpenScripted(recorder, player);
    {
      MciPlayer copy = player.Copy();
      EXPECT_EQ(copy.GetAlias(), third);
      EXPECT_EQ(copy.GetParentWindow(), player.GetParentWindow());
    }
    EXPECT_TRUE(recorder.sent.empty()) << "destroying the copy closes nothing";
    EXPECT_EQ(player.GetAlias(), third);

    // After the move only `moved` owns the alias, so leaving the scope sends exactly one close,
    // not one per object.
    MciPlayer moved = std::move(player);
    EXPECT_EQ(moved.GetAlias(), third);
    // The expectation is built here because third goes out of scope before it is checked.
    afterwards = {{"close " + third, 0}};
  }
  EXPECT_EQ(recorder.sent, afterwards) << "the owner closes its media when it goes";
}

class MciPlayerPlayback : public ::testing::Test {
 protected:
  // One catalog service serves the whole suite; it starts before the first test and stops after
  // the last.
  static void SetUpTestSuite() { catalog = std::make_unique<test::CatalogServer>(); }
  static void TearDownTestSuite() { catalog.reset(); }
  void SetUp() override { ASSERT_TRUE(catalog->running()); }

  // 陈静 - 花开.mp3: 5 s at a constant 128 kbit/s without a Xing header.
  static Text SongUrl() {
    return catalog->MediaUrl("陈静 - 花开.mp3");
  }

  static inline std::unique_ptr<test::CatalogServer> catalog;
};

// The window's use of the player: 播放 (pause refused → open, play, length), 暂停,
// 播放 again (pause accepted → resume), 停止, 播放 after 停止 (opens afresh).
TEST_F(MciPlayerPlayback, PlaysPausesResumesAndReopensAfterStop) {
  Recorder recorder;
  // Held by pointer so the test can destroy the player part-way through and then check that its
  // media was closed.
  auto player = std::make_unique<MciPlayer>(recorder.sender());
  player->SetParentWindow(12345);
  EXPECT_FALSE(player->Pause()) << "nothing open yet";
  // Nothing is scripted here, so every command reaches the real media service.
  ASSERT_TRUE(player->Open(SongUrl()));
  // 2 is stopped in the player's mode numbering: a fresh open stays stopped until it is played.
  EXPECT_EQ(player->GetMode(), 2);
  EXPECT_TRUE(player->Play());
  EXPECT_EQ(player->GetLengthSeconds(), 5);
  EXPECT_EQ(player->GetMode(), 1);
  // Wait until half a second has played, so the pause and resume below act on running media.
  EXPECT_TRUE(test::WaitUntil([&] { return player->GetPosition() >= 500; }));

  EXPECT_TRUE(player->Pause());
  EXPECT_EQ(player->GetMode(), 3);
  EXPECT_TRUE(player->Pause()) << "播放 while paused: the pause is accepted, then Resume";
  EXPECT_TRUE(player->Resume());
  EXPECT_EQ(player->GetMode(), 1);
  // The real service starts the media at volume 1000.
  EXPECT_EQ(player->GetVolume(), 1000);
  EXPECT_TRUE(player->SetVolume(300));
  EXPECT_EQ(player->GetVolume(), 300);
  EXPECT_EQ(player->GetTimeFormat(), "milliseconds");

  EXPECT_TRUE(player->Stop());
  EXPECT_EQ(player->GetMode(), 2);
  EXPECT_FALSE(player->Pause()) << "after 停止, 播放 opens afresh";
  const Text stopped = player->GetAlias();
  ASSERT_TRUE(player->Open(SongUrl()));
  EXPECT_NE(player->GetAlias(), stopped);
  // Asks the real service directly, with no reply buffer, about the old alias; the query must
  // fail.
  EXPECT_NE(platform::MciSendString("status " + stopped + " mode", nullptr, 0), 0)
      << "the replaced media was closed";
  EXPECT_TRUE(player->Play());
  EXPECT_EQ(player->GetMode(), 1);

  const Text last = player->GetAlias();
  // Destroying the player closes its media, so the same query on its alias now fails.
  player.reset();
  EXPECT_NE(platform::MciSendString("status " + last + " mode", nullptr, 0), 0)
      << "the player closed its media when it went";
}

}  // namespace
}  // namespace vorel
