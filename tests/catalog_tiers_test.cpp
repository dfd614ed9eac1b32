// Qualities through the real service and the program's own 播放 and 下载: every song
// offers its tiers up to its best original, missing ones are made (MP3 at 128 or 320
// kbit/s, tagged) and kept in the cache, served while they are made with their length
// known; one job per tier, a client that leaves, requests racing the end of a job, a
// corrupt original and one that cannot be decoded; the cache's limit, its accounting,
// the names it touches and the folders it refuses; and names that reach the list exactly
// as they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/track_selection.h"
#include "catalog/scan/tag_reader.h"
#include "platform/base/unique_fd.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/event_hooks.h"
#include "support/result_page_rows.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "text/utf8_literal.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

AudioRecipe Song(AudioKind kind, double seconds, int bitrate, const std::string& artist,
                 const std::string& title) {
  AudioRecipe recipe;
  recipe.kind = kind;
  recipe.seconds = seconds;
  recipe.bitrateKbps = bitrate;
  recipe.tags.artist = artist;
  recipe.tags.title = title;
  recipe.tags.album = "Album of " + title;
  return recipe;
}

constexpr const char* kHostileSinger =
    "A</td><td class=\"song-bitrate\"><a href=\"https://evil.invalid/x\" class=\"";
constexpr const char* kHostileSong = "Hostile</a></td></tr><tr><td width=70% class=\"song-name\">C - D";

// Overwrites every byte after the metadata blocks of a FLAC file.
bool SpoilFlacFrames(const fs::path& file) {
  std::string bytes = ReadFileBytes(file);
  std::size_t audio = 4;  // after "fLaC", blocks of a last-block flag, a type and a 24-bit length
  for (bool last = false; !last && audio + 4 <= bytes.size();) {
    last = static_cast<unsigned char>(bytes[audio]) & 0x80;
    audio += 4 + ((static_cast<unsigned char>(bytes[audio + 1]) << 16) |
                  (static_cast<unsigned char>(bytes[audio + 2]) << 8) |
                  static_cast<unsigned char>(bytes[audio + 3]));
  }
  if (audio >= bytes.size()) return false;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(audio), bytes.end(), '\x55');
  std::ofstream(file, std::ios::binary) << bytes;
  return true;
}

class TierCollection {
 public:
  TierCollection() {
    Make("flac-only.flac", Song(AudioKind::kFlac, 3, 0, "Flac Only", "Lossless Song"));
    Make("long.flac", Song(AudioKind::kFlac, 12, 0, "Long Player", "Twelve Seconds"));
    // Long enough that its making is still under way when a test looks at it.
    Make("longer.flac", Song(AudioKind::kFlac, 120, 0, "Longer Player", "Two Minutes"));
    Make("longer-again.flac", Song(AudioKind::kFlac, 120, 0, "Other Player", "Second Long Song"));
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
      Make(std::string(name) + ".flac", Song(AudioKind::kFlac, 3, 0, "Letters", std::string("Song ") + name));
    }
    Make("lossy-320.mp3", Song(AudioKind::kMp3, 2, 320, "High Lossy", "Three Twenty"));
    Make("lossy-192.mp3", Song(AudioKind::kMp3, 2, 192, "Mid Lossy", "One Ninety Two"));
    Make("names.mp3", Song(AudioKind::kMp3, 2, 128, "Tom & Jerry", "夜曲 - Live"));
    Make("hostile.mp3", Song(AudioKind::kMp3, 2, 128, kHostileSinger, kHostileSong));
    // A FLAC whose metadata (length included) is right and whose every frame is junk:
    // indexed, but nothing can be made of it.
    Make("corrupt.flac", Song(AudioKind::kFlac, 3, 0, "Corrupt", "Broken Frames"));
    EXPECT_TRUE(SpoilFlacFrames(root_ / "corrupt.flac"));
  }
  void Make(const std::string& name, const AudioRecipe& recipe) {
    ASSERT_TRUE(MakeAudioFile(root_ / name, recipe)) << name;
  }
  const fs::path& root() const { return root_; }

 private:
  TempDir dir_{"vorel-tiers"};
  fs::path root_ = dir_.path();
};

// What 播放 and 下载 see: the real window and handlers against the service.
class TiersTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    collection_ = std::make_unique<TierCollection>();
    server_ = std::make_unique<CatalogServer>(collection_->root().string());
  }
  static void TearDownTestSuite() {
    server_.reset();
    collection_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    previous_ = fs::current_path();
    fs::current_path(downloads_.path());
    state_.searchHost = server_->host();
    ConnectMainWindowEvents(state_, window_);
  }
  void TearDown() override {
    window_.停止_按钮.Click();
    fs::current_path(previous_);
  }

  // Searches for `keyword` and double-clicks the first row; the quality box's items.
  std::vector<std::string> Choose(const std::string& keyword) {
    window_.编辑框1.SetText(FromUtf8(keyword));
    window_.按钮1.Click();
    EXPECT_EQ(window_.音乐_列表框.RowCount(), 1) << keyword;
    window_.音乐_列表框.SelectRow(0);
    OnTrackDoubleClicked(state_, window_);
    std::vector<std::string> items;
    for (int i = 0; i < window_.品质_组合框.Count(); ++i) items.push_back(window_.品质_组合框.ItemText(i));
    return items;
  }

  // Plays quality `quality` of the chosen row and downloads it; the saved bytes.
  std::string PlayAndDownload(int quality) {
    window_.品质_组合框.SetSelection(quality);
    window_.播放_按钮.Click();
    window_.下载_按钮.Click();
    return ReadFileBytes(fs::path(downloads_.path()) / (window_.编辑框1.GetText() + ".mp3"));
  }

  static inline std::unique_ptr<TierCollection> collection_;
  static inline std::unique_ptr<CatalogServer> server_;
  TempDir downloads_{"vorel-tier-downloads"};
  fs::path previous_;
  AppState state_;
  MainWindow window_;
  const ScopedEventHooks hooks_;
};

// Reads a downloaded file as the service's scanner reads music: tags and sound.
catalog::ReadResult Read(const std::string& bytes, const std::string& name) {
  return catalog::ReadTrackBytes(bytes, name);
}

TEST_F(TiersTest, AFlacOnlySongOffersEveryTierAndEachDownloadsAsItsQuality) {
  EXPECT_EQ(Choose("lossless song"),
            (std::vector<std::string>{FromUtf8("标准"), FromUtf8("高品"), FromUtf8("无损")}));
  struct Case {
    int quality;
    int bitrate;
  } cases[] = {{0, 128}, {1, 320}};
  for (const Case& c : cases) {
    const std::string bytes = PlayAndDownload(c.quality);
    EXPECT_EQ(state_.player.GetMode(), 1) << c.quality;
    const catalog::ReadResult read = Read(bytes, "made.mp3");
    ASSERT_EQ(read.skip, catalog::SkipReason::kNone) << read.detail;
    EXPECT_EQ(read.track.format, catalog::AudioFormat::kMp3);
    EXPECT_NEAR(read.track.bitrateKbps, c.bitrate, 2);
    EXPECT_NEAR(read.track.durationMs, 3000, 150);
    EXPECT_EQ(read.track.artist, "Flac Only");
    EXPECT_EQ(read.track.title, "Lossless Song");
    EXPECT_EQ(read.track.album, "Album of Lossless Song");
  }
  EXPECT_TRUE(PlayAndDownload(2) == ReadFileBytes(collection_->root() / "flac-only.flac"));
}

TEST_F(TiersTest, LossySongsOfferTheTiersAtOrBelowTheirOwn) {
  EXPECT_EQ(Choose("three twenty"), (std::vector<std::string>{FromUtf8("标准"), FromUtf8("高品")}));
  EXPECT_TRUE(PlayAndDownload(1) == ReadFileBytes(collection_->root() / "lossy-320.mp3"));  // its own file
  EXPECT_NEAR(Read(PlayAndDownload(0), "made.mp3").track.bitrateKbps, 128, 2);
  EXPECT_EQ(Choose("one ninety two"), std::vector<std::string>{FromUtf8("标准")});
  EXPECT_TRUE(PlayAndDownload(0) == ReadFileBytes(collection_->root() / "lossy-192.mp3"));
}

TEST_F(TiersTest, TheFirstPlayOfATierNotMadeYetKnowsItsLength) {
  Choose("two minutes");
  window_.品质_组合框.SetSelection(1);  // 高品, made from the FLAC now
  window_.播放_按钮.Click();
  EXPECT_EQ(state_.player.GetMode(), 1);
  EXPECT_NEAR(state_.totalSeconds, 120, 1);
  EXPECT_NE(state_.mediaUrl.find("/made/"), std::string::npos) << state_.mediaUrl;
}

TEST_F(TiersTest, NamesReachTheListAsTheyAre) {
  Choose("jerry");
  EXPECT_EQ(window_.音乐_列表框.CellText(0, 0), FromUtf8("夜曲 – Live"));
  EXPECT_EQ(window_.音乐_列表框.CellText(0, 1), FromUtf8("Tom & Jerry"));

  // Markup in names forms none of the page's markers: one row, the names whole (the one
  // marker a name could form written with a full-width "<"), the service's own link.
  Choose("hostile");
  EXPECT_EQ(window_.音乐_列表框.CellText(0, 1),
            FromUtf8("A</td>＜td class=\"song-bitrate\"><a href=\"https://evil.invalid/x\" class=\""));
  EXPECT_EQ(window_.音乐_列表框.CellText(0, 0),
            FromUtf8("Hostile</a></td></tr><tr><td width=70% class=\"song-name\">C – D"));
  EXPECT_EQ(window_.音乐_列表框.CellText(0, 2).rfind(server_->baseUrl() + "/song/", 0), 0u);
  EXPECT_EQ(window_.音乐_列表框.CellText(0, 3), "");
}

// The link of one tier of the only song that `keyword` finds, and where it leads.
std::string MadeTarget(const CatalogServer& server, const std::string& keyword, const std::string& tier) {
  auto client = ClientFor(server);
  const auto rows = RowsOf(*client, "/?kw=" + keyword);
  if (rows.size() != 1) return "";
  for (const std::string& link : rows[0].links) {
    if (!link.ends_with("/" + tier)) continue;
    const auto redirect = client->Get(link.substr(server.baseUrl().size()).c_str());
    if (!redirect || redirect->status != 302) return "";
    const std::string location = redirect->get_header_value("Location");
    return location.substr(server.baseUrl().size(), location.rfind('/') - server.baseUrl().size()) + "/x.mp3";
  }
  return "";
}

std::size_t LinesWith(const CatalogServer& server, const std::string& text) {
  const auto log = server.serviceLog();
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// One GET of `target` over a TLS connection of its own, its answer read as it comes:
// the head as sent, then the body until the service closes the connection.
class RawGet {
 public:
  RawGet(const CatalogServer& server, const std::string& target, const std::string& headerLines = "")
      : ctx_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free), bio_(nullptr, BIO_free_all) {
    SSL_CTX_load_verify_locations(ctx_.get(), server.caFile().c_str(), nullptr);
    bio_.reset(BIO_new_ssl_connect(ctx_.get()));
    SSL* ssl = nullptr;
    BIO_get_ssl(bio_.get(), &ssl);
    SSL_set_tlsext_host_name(ssl, "localhost");
    BIO_set_conn_hostname(bio_.get(), ("127.0.0.1:" + std::to_string(server.port())).c_str());
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + server.host() +
                                "\r\nConnection: close\r\n" + headerLines + "\r\n";
    sent_ = BIO_do_connect(bio_.get()) == 1 &&
            BIO_write(bio_.get(), request.data(), static_cast<int>(request.size())) ==
                static_cast<int>(request.size());
  }

  // The status line and header lines, up to the empty line; "" when they did not come.
  std::string Head() {
    std::size_t end;
    while ((end = received_.find("\r\n\r\n")) == std::string::npos && Read()) {
    }
    if (end == std::string::npos) return "";
    const std::string head = received_.substr(0, end + 4);
    received_.erase(0, end + 4);
    return head;
  }
  // At least `bytes` bytes of the body (fewer when it ends first).
  std::string Body(std::size_t bytes = std::string::npos) {
    while (received_.size() < bytes && Read()) {
    }
    return received_;
  }

 private:
  bool Read() {
    if (!sent_) return false;
    char buffer[16384];
    const int got = BIO_read(bio_.get(), buffer, sizeof buffer);
    if (got <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_;
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio_;
  bool sent_ = false;
  std::string received_;
};

// The value of header `name` in a raw answer head, as sent.
std::string HeaderOf(const std::string& head, const std::string& name) {
  const std::size_t start = head.find("\r\n" + name + ": ");
  if (start == std::string::npos) return "";
  const std::size_t value = start + name.size() + 4;
  return head.substr(value, head.find("\r\n", value) - value);
}

// Reads the answer to a GET of `target` until `bytes` bytes have come, then hangs up.
void LeaveMidStream(const CatalogServer& server, const std::string& target, std::size_t bytes) {
  RawGet get(server, target);
  ASSERT_FALSE(get.Head().empty());
  EXPECT_GE(get.Body(bytes).size(), bytes);
}

// The names of the complete made files (KEY.mp3) in `folder`, and of those being made.
std::vector<std::string> MadeFiles(const std::string& folder) {
  std::vector<std::string> names = SortedFileNames(folder);
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(".mp3") || name.size() != 20; });
  return names;
}
bool AnyBeingMade(const std::string& folder) {
  const std::vector<std::string> names = SortedFileNames(folder);
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name.find(".part-") != std::string::npos; });
}

class TierJobsTest : public testing::Test {
 protected:
  TierCollection collection_;
};

TEST_F(TierJobsTest, OneJobPerTierForManyRequestsAndAClientThatLeavesStopsNothing) {
  CatalogServer server(collection_.root().string());
  ASSERT_TRUE(server.running());
  const std::string target = MadeTarget(server, "two%20minutes", "standard");
  ASSERT_NE(target.find("/made/"), std::string::npos) << target;
  const std::string made = "made the 128 kbit/s MP3 of";

  // A client that hangs up early, then two at once: one job makes the tier for all, and
  // both are answered from it while it runs.
  LeaveMidStream(server, target, 20'000);
  auto fetch = [&server, &target, &made] {
    RawGet get(server, target);
    const std::string head = get.Head();
    const bool whileMade = LinesWith(server, made) == 0;
    const std::string body = get.Body();
    return std::pair(head.rfind("HTTP/1.1 200 ", 0) == 0 && whileMade, body);
  };
  auto first = std::async(std::launch::async, fetch);
  auto second = std::async(std::launch::async, fetch);
  const auto [aAnsweredByTheJob, a] = first.get();
  const auto [bAnsweredByTheJob, b] = second.get();
  EXPECT_TRUE(aAnsweredByTheJob);
  EXPECT_TRUE(bAnsweredByTheJob);
  EXPECT_GT(a.size(), 1'900'000u);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(server.WaitForServiceLog(made).empty());
  EXPECT_EQ(LinesWith(server, made), 1u);
  EXPECT_EQ(LinesWith(server, "cannot make"), 0u);

  // Now cached: whole with its length, and in ranges.
  auto client = ClientFor(server);
  auto whole = client->Get(target.c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(a.size()));
  EXPECT_TRUE(whole->body == a);
  auto part = client->Get(target.c_str(), {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, a.substr(100, 100));
}

TEST_F(TierJobsTest, FourFirstPlaysAtOnceAreAllAnsweredWhileTheirTiersAreMade) {
  CatalogServer server(collection_.root().string());
  ASSERT_TRUE(server.running());
  std::vector<std::string> targets;
  for (const char* keyword : {"two%20minutes", "second%20long%20song"}) {
    for (const char* tier : {"standard", "high"}) targets.push_back(MadeTarget(server, keyword, tier));
  }
  // Four tiers not made yet, asked for at once from one address: each answer's head comes
  // while the four are still being made (none waits for another's whole making), and each
  // body is as long as its head said.
  const std::string made = "made the ";
  auto play = [&server, &made](const std::string& target) {
    RawGet get(server, target);
    const std::string head = get.Head();
    const bool whileMade = LinesWith(server, made) == 0;
    const std::string body = get.Body();
    return std::tuple(head, whileMade, body);
  };
  std::vector<std::future<std::tuple<std::string, bool, std::string>>> plays;
  for (const std::string& target : targets) {
    ASSERT_NE(target.find("/made/"), std::string::npos) << target;
    plays.push_back(std::async(std::launch::async, play, target));
  }
  for (std::size_t i = 0; i < plays.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    const auto [head, whileMade, body] = plays[i].get();
    EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    EXPECT_TRUE(whileMade);
    EXPECT_EQ(HeaderOf(head, "Content-Length"), std::to_string(body.size()));
    EXPECT_GT(body.size(), 1'900'000u);
  }
  EXPECT_EQ(LinesWith(server, "cannot make"), 0u);
}

TEST_F(TierJobsTest, TheLengthIsAnnouncedWhileTheTierIsBeingMade) {
  TempDir cache("vorel-tier-cache");
  CatalogServer server({{collection_.root().string()}, {"--cache-dir", cache.path()}, 0, "", true});
  ASSERT_TRUE(server.running());
  const std::string target = MadeTarget(server, "two%20minutes", "high");
  ASSERT_NE(target.find("/made/"), std::string::npos) << target;
  RawGet get(server, target);
  const std::string head = get.Head();
  ASSERT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
  EXPECT_TRUE(AnyBeingMade(cache.path()));  // the length came before the file was complete
  const std::string length = HeaderOf(head, "Content-Length");
  const std::string body = get.Body();
  EXPECT_EQ(length, std::to_string(body.size()));
  ASSERT_TRUE(WaitUntil([&] { return MadeFiles(cache.path()).size() == 1; }));
  EXPECT_EQ(std::to_string(fs::file_size(fs::path(cache.path()) / MadeFiles(cache.path())[0])), length);
}

// Keeps one core busy while it lives.
class BusyCore {
 public:
  BusyCore()
      : thread_([this] {
          std::uint64_t spin = 0;
          while (!stop_.load(std::memory_order_relaxed)) ++spin;
          sink_ = spin;
        }) {}
  ~BusyCore() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::uint64_t sink_ = 0;
  std::thread thread_;
};

TEST_F(TierJobsTest, FromTheMomentAJobEndsEveryRequestFindsItsFile) {
  constexpr int kSongs = 8;
  for (int i = 0; i < kSongs; ++i) {
    collection_.Make("race-" + std::to_string(i) + ".flac",
                     Song(AudioKind::kFlac, 1, 0, "Racer", "Race " + std::to_string(100 + i)));
  }
  CatalogServer server(collection_.root().string());
  ASSERT_TRUE(server.running());
  const BusyCore load;
  for (int i = 0; i < kSongs; ++i) {
    for (const std::string tier : {"standard", "high"}) {
      const std::string target = MadeTarget(server, "race%20" + std::to_string(100 + i), tier);
      ASSERT_NE(target.find("/made/"), std::string::npos) << i;
      const std::string made =
          tier == "standard" ? "made the 128 kbit/s MP3 of" : "made the 320 kbit/s MP3 of";
      const std::size_t madeBefore = LinesWith(server, made);
      // Clients ask for the tier's first bytes again and again, from before its job
      // starts until well after it has ended; every answer must be those bytes.
      std::atomic<bool> ended{false};
      const auto ask = [&] {
        auto client = ClientFor(server);
        std::vector<std::string> faults;
        for (int afterEnd = 0; afterEnd < 10;) {
          if (ended) ++afterEnd;
          auto res = client->Get(target.c_str(), {{"Range", "bytes=0-1"}});
          if (!res || res->status != 206 || res->body.size() != 2) {
            faults.push_back(res ? std::to_string(res->status) + " " + res->body : "no answer");
          }
        }
        return faults;
      };
      std::vector<std::future<std::vector<std::string>>> askers;
      for (int k = 0; k < 8; ++k) askers.push_back(std::async(std::launch::async, ask));
      EXPECT_TRUE(WaitUntil([&] { return LinesWith(server, made) > madeBefore; }, std::chrono::seconds(60)));
      ended = true;
      for (auto& asker : askers) EXPECT_EQ(asker.get(), std::vector<std::string>{}) << target;
    }
  }
  EXPECT_EQ(LinesWith(server, "cannot make"), 0u);
}

TEST_F(TierJobsTest, ACorruptOriginalAnswers500WithALogLine) {
  CatalogServer server(collection_.root().string());
  ASSERT_TRUE(server.running());
  const std::string target = MadeTarget(server, "broken%20frames", "high");
  ASSERT_NE(target.find("/made/"), std::string::npos) << target;
  auto client = ClientFor(server);
  auto res = client->Get(target.c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_NE(res->body.find("Cannot make this quality"), std::string::npos) << res->body;
  EXPECT_NE(server.WaitForServiceLog("cannot make the 320 kbit/s MP3 of").find("corrupt.flac"),
            std::string::npos);
  EXPECT_EQ(RowsOf(*client, "/?kw=lossless").size(), 1u);  // serving goes on
}

// A FLAC of 32 bits per sample (valid since FLAC 1.4), made with sox and the flac tool;
// GStreamer's FLAC decoder (1.22) cannot decode it.
bool Make32BitFlac(const fs::path& file) {
  TempDir work("vorel-32-bit");
  const std::string wav = work.path() + "/sound.wav";
  return RunTool({"sox", "-n", "-b", "32", "-e", "signed-integer", "-r", "44100", "-c", "2", wav, "synth",
                  "3", "sine", "440"}) == 0 &&
         RunTool({"flac", "--silent", "--force", "-o", file.string(), wav}) == 0;
}

TEST_F(TierJobsTest, ASourceThatCannotBeDecodedStopsOfferingTheTiersMadeFromIt) {
  ASSERT_TRUE(Make32BitFlac(collection_.root() / "Deep Bits - Thirty Two.flac"));
  CatalogServer server(collection_.root().string());
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  const auto links = [&] {
    const auto rows = RowsOf(*client, "/?kw=thirty%20two");
    return rows.size() == 1 ? rows[0].links : std::vector<std::string>{};
  };
  const std::vector<std::string> offered = links();
  ASSERT_EQ(offered.size(), 3u);
  auto made = client->Get(MadeTarget(server, "thirty%20two", "standard").c_str());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 500);
  // From then on the song offers only what it can serve: its own file.
  EXPECT_TRUE(WaitUntil([&] { return links().size() == 1; }));
  ASSERT_EQ(links().size(), 1u);
  EXPECT_TRUE(links()[0].ends_with("/lossless"));
  for (const std::string& link : offered) {
    auto res = client->Get(link.substr(server.baseUrl().size()).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, link.ends_with("/lossless") ? 302 : 404) << link;
  }
  // Other songs made from FLAC are untouched.
  EXPECT_EQ(RowsOf(*client, "/?kw=lossless%20song").at(0).links.size(), 3u);
}

// Makes the tier at `target` of `server` by fetching it whole; true once its file is in
// `cache` (complete files: `count`).
bool MakeTier(const CatalogServer& server, const std::string& target, const std::string& cache,
              std::size_t count) {
  auto res = ClientFor(server)->Get(target.c_str());
  EXPECT_TRUE(res && res->status == 200) << target;
  return WaitUntil([&] { return MadeFiles(cache).size() == count && !AnyBeingMade(cache); });
}

TEST_F(TierJobsTest, TheCacheDropsTheLeastRecentlyUsedWhenFull) {
  TempDir cache("vorel-tier-cache");
  // Room for two made tiers of a 3-second song at 128 kbit/s (48 KB each), not three.
  CatalogServer server(
      {{collection_.root().string()}, {"--cache-dir", cache.path(), "--cache-size", "120K"}, 0, "", true});
  ASSERT_TRUE(server.running());
  const std::string a = MadeTarget(server, "song%20alpha", "standard");
  const std::string b = MadeTarget(server, "song%20bravo", "standard");
  const std::string c = MadeTarget(server, "song%20charlie", "standard");
  ASSERT_TRUE(MakeTier(server, a, cache.path(), 1));
  const std::vector<std::string> fileA = MadeFiles(cache.path());
  ASSERT_TRUE(MakeTier(server, b, cache.path(), 2));
  ASSERT_TRUE(ClientFor(server)->Get(a.c_str()));  // A is used again: B is now the least recent
  ASSERT_TRUE(MakeTier(server, c, cache.path(), 2));
  const std::vector<std::string> left = MadeFiles(cache.path());
  EXPECT_NE(std::find(left.begin(), left.end(), fileA[0]), left.end()) << "A stays";
  EXPECT_FALSE(server.WaitForServiceLog("cache: removed").empty());
  EXPECT_EQ(LinesWith(server, "cache: removed"), 1u);
  // B went: asked for again, it is made again.
  auto again = ClientFor(server)->Get(b.c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_TRUE(WaitUntil([&] { return LinesWith(server, "made the 128 kbit/s MP3 of") == 4; }));
}

TEST_F(TierJobsTest, AJobInProgressCountsTowardTheCacheSize) {
  TempDir cache("vorel-tier-cache");
  // Room for the two-minute tier (1.92 MB) or the 3-second one at 320 kbit/s (121 KB), not both.
  CatalogServer server(
      {{collection_.root().string()}, {"--cache-dir", cache.path(), "--cache-size", "2M"}, 0, "", true});
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(MakeTier(server, MadeTarget(server, "lossless%20song", "high"), cache.path(), 1));
  const std::string small = MadeFiles(cache.path())[0];
  // The long tier's length is announced at its start: the small one makes room then, not
  // only when the long one is complete.
  RawGet get(server, MadeTarget(server, "two%20minutes", "standard"));
  ASSERT_EQ(get.Head().rfind("HTTP/1.1 200 ", 0), 0u);
  EXPECT_FALSE(fs::exists(fs::path(cache.path()) / small));
  EXPECT_FALSE(server.WaitForServiceLog("cache: removed " + small).empty());
  get.Body();
}

// Sets or clears a file's immutable flag (which even root cannot remove past); false when
// the file system does not take it.
bool SetImmutable(const fs::path& file, bool immutable) {
  const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

TEST_F(TierJobsTest, AFileThatCannotBeRemovedStaysCounted) {
  TempDir cache("vorel-tier-cache");
  // Room for the 3-second tier at 320 kbit/s (121 KB) and the 12-second one at 128 (192 KB).
  CatalogServer server(
      {{collection_.root().string()}, {"--cache-dir", cache.path(), "--cache-size", "330K"}, 0, "", true});
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(MakeTier(server, MadeTarget(server, "lossless%20song", "high"), cache.path(), 1));
  const fs::path stuck = fs::path(cache.path()) / MadeFiles(cache.path())[0];
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "the file system cannot make a file immutable";
  struct Release {
    fs::path file;
    ~Release() { SetImmutable(file, false); }
  } release{stuck};
  ASSERT_TRUE(MakeTier(server, MadeTarget(server, "three%20twenty", "standard"), cache.path(), 2));  // 32 KB
  const std::vector<std::string> before = MadeFiles(cache.path());
  // The 12-second tier needs room: the oldest cannot be removed and still takes its room,
  // so the next one goes.
  ASSERT_TRUE(ClientFor(server)->Get(MadeTarget(server, "twelve", "standard").c_str()));
  ASSERT_TRUE(WaitUntil([&] { return LinesWith(server, "made the 128 kbit/s MP3 of") == 2; }));
  EXPECT_TRUE(fs::exists(stuck));
  EXPECT_EQ(LinesWith(server, "cache: cannot remove"), 1u);
  const std::vector<std::string> after = MadeFiles(cache.path());
  EXPECT_EQ(after.size(), 2u);
  for (const std::string& name : before) {
    if (name != stuck.filename()) {
      EXPECT_EQ(std::find(after.begin(), after.end(), name), after.end()) << name;
    }
  }
}

// A file of `bytes` bytes of `fill` at `path`, last modified `age` ago.
void WriteAged(const fs::path& path, std::size_t bytes, char fill, std::chrono::seconds age) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST_F(TierJobsTest, TheCacheTouchesOnlyNamesOfItsOwnFormAndIsTrimmedAtStart) {
  TempDir cache("vorel-tier-cache");
  const fs::path folder = cache.path();
  // Not the cache's: music, notes, near misses of its names.
  const std::vector<std::string> foreign = {"01 Song.mp3",
                                            "notes.part-1.txt",
                                            "0123456789ABCDEF.mp3",
                                            "0123456789abcde.mp3",
                                            "0123456789abcdef.mp3.bak",
                                            "0123456789abcdef.part-x-1",
                                            "0123456789abcdef.part-01-1",
                                            "x.part-1-1"};
  for (const std::string& name : foreign) WriteAged(folder / name, 100'000, 'f', std::chrono::hours(48));
  // The cache's own: three complete files, oldest first, and two temporary ones, of a
  // process that is gone and of one that runs (this test).
  const std::vector<std::string> complete = {"aaaaaaaaaaaaaaa1.mp3", "aaaaaaaaaaaaaaa2.flac",
                                             "aaaaaaaaaaaaaaa3.mp3"};
  for (std::size_t i = 0; i < complete.size(); ++i)
    WriteAged(folder / complete[i], 100'000, 'c', std::chrono::hours(3 - static_cast<int>(i)));
  const std::string stale = "bbbbbbbbbbbbbbbb.part-999999999-1";
  const std::string live = "bbbbbbbbbbbbbbbb.part-" + std::to_string(::getpid()) + "-1";
  WriteAged(folder / stale, 1000, 'p', std::chrono::hours(1));
  WriteAged(folder / live, 1000, 'p', std::chrono::hours(1));

  CatalogServer server(
      {{collection_.root().string()}, {"--cache-dir", cache.path(), "--cache-size", "150K"}, 0, "", true});
  ASSERT_TRUE(server.running());
  std::vector<std::string> expected = foreign;
  expected.push_back(complete[2]);  // the most recently used fits
  expected.push_back(live);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedFileNames(folder), expected);
  for (const std::string& name : foreign) EXPECT_EQ(ReadFileBytes(folder / name), std::string(100'000, 'f'));
  EXPECT_FALSE(server.WaitForServiceLog("listening on").empty());  // logged after the cache's own lines
  EXPECT_EQ(LinesWith(server, "cache: removed"), 2u);
}

TEST(TierCacheFolderTest, AFolderThatIsInOrHoldsAMusicFolderIsRefused) {
  TempDir top("vorel-cache-folder");
  const fs::path music = fs::path(top.path()) / "music";
  const fs::path site = fs::path(top.path()) / "site";
  fs::create_directories(music / "Album");
  fs::create_directories(site);
  std::ofstream(music / "Album" / "01 Song.mp3") << "music";
  fs::create_symlink(music, fs::path(top.path()) / "link");
  const fs::path outside = fs::path(top.path()) / "cache";
  struct Case {
    fs::path cache;
    const char* says;
  } cases[] = {
      {music, "is the music folder"},
      {music / "Album", "lies inside the music folder"},
      {music / "new" / "cache", "lies inside the music folder"},  // not made
      {top.path(), "holds the music folder"},
      {fs::path(top.path()) / "link", "is the music folder"},
      {site, "is the music folder"},
  };
  const auto before = SortedFileNames(music);
  for (const Case& c : cases) {
    TempDir state("vorel-cache-folder-state");
    const CatalogRun run =
        RunCatalogToEnd("--port 0 --state-dir '" + state.path() + "' --music '" + music.string() +
                            "' --site 'wy=" + site.string() + "' --cache-dir '" + c.cache.string() + "'",
                        60);
    EXPECT_EQ(run.status, 1) << c.cache;
    EXPECT_NE(run.errors.find("the cache folder " + c.cache.string() + " " + c.says), std::string::npos)
        << c.cache << ": " << run.errors;
    EXPECT_EQ(run.errors.find("listening on"), std::string::npos) << run.errors;
  }
  EXPECT_EQ(SortedFileNames(music), before);
  EXPECT_FALSE(fs::exists(music / "new"));
  // A folder of its own beside them is taken.
  TempDir state("vorel-cache-folder-state");
  CatalogServer server({{music.string()}, {"--cache-dir", outside.string()}, 0, state.path(), true});
  EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace vorel::test
