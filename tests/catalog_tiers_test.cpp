// Qualities through the real service and the program's own 播放 and 下载: every song
// offers its tiers up to its best original, missing ones are made (MP3 at 128 or 320
// kbit/s, tagged) and kept in the cache, served while they are made with their length
// known; one job per tier, a client that leaves, a corrupt original and the cache's
// limit; and names that reach the list exactly as they are.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/track_selection.h"
#include "catalog/scan/tag_reader.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/event_hooks.h"
#include "support/result_page_rows.h"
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
  Choose("twelve seconds");
  window_.品质_组合框.SetSelection(1);  // 高品, made from the FLAC now
  window_.播放_按钮.Click();
  EXPECT_EQ(state_.player.GetMode(), 1);
  EXPECT_NEAR(state_.totalSeconds, 12, 1);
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

// Reads the answer to a GET of `target` until `bytes` bytes have come, then hangs up.
void LeaveMidStream(const CatalogServer& server, const std::string& target, std::size_t bytes) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_load_verify_locations(ctx.get(), server.caFile().c_str(), nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new_ssl_connect(ctx.get()), BIO_free_all);
  SSL* ssl = nullptr;
  BIO_get_ssl(bio.get(), &ssl);
  SSL_set_tlsext_host_name(ssl, "localhost");
  BIO_set_conn_hostname(bio.get(), ("127.0.0.1:" + std::to_string(server.port())).c_str());
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
  ASSERT_EQ(BIO_do_connect(bio.get()), 1);
  ASSERT_EQ(BIO_write(bio.get(), request.data(), static_cast<int>(request.size())),
            static_cast<int>(request.size()));
  std::size_t got = 0;
  char buffer[4096];
  int n;
  while (got < bytes && (n = BIO_read(bio.get(), buffer, sizeof buffer)) > 0)
    got += static_cast<std::size_t>(n);
  EXPECT_GE(got, bytes);
}

class TierJobsTest : public testing::Test {
 protected:
  TierCollection collection_;
};

TEST_F(TierJobsTest, OneJobPerTierForManyRequestsAndAClientThatLeavesStopsNothing) {
  CatalogServer server(collection_.root().string());
  ASSERT_TRUE(server.running());
  const std::string target = MadeTarget(server, "twelve", "standard");
  ASSERT_NE(target.find("/made/"), std::string::npos) << target;

  // A client that hangs up early, then two at once: one job makes the tier for all.
  LeaveMidStream(server, target, 20'000);
  auto fetch = [&server, &target] {
    auto client = ClientFor(server);
    auto res = client->Get(target.c_str());
    return res && res->status == 200 ? res->body : std::string("failed");
  };
  auto first = std::async(std::launch::async, fetch);
  auto second = std::async(std::launch::async, fetch);
  const std::string a = first.get(), b = second.get();
  EXPECT_GT(a.size(), 150'000u);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(server.WaitForServiceLog("made the 128 kbit/s MP3 of").empty());
  EXPECT_EQ(LinesWith(server, "made the 128 kbit/s MP3 of"), 1u);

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

TEST_F(TierJobsTest, TheCacheDropsTheLeastRecentlyUsedWhenFull) {
  TempDir cache("vorel-tier-cache");
  // Room for one made tier of a 3-second song at 320 kbit/s, not two.
  CatalogServer server(
      {{collection_.root().string()}, {"--cache-dir", cache.path(), "--cache-size", "160K"}, 0, "", true});
  ASSERT_TRUE(server.running());
  const auto cached = [&] {
    std::vector<std::string> names = SortedFileNames(cache.path());
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".mp3"); });
    return names;
  };
  auto client = ClientFor(server);
  const std::string first = MadeTarget(server, "lossless%20song", "high");
  ASSERT_TRUE(client->Get(first.c_str()));
  ASSERT_TRUE(WaitUntil([&] { return cached().size() == 1; }));  // kept once its job ends
  const std::vector<std::string> firstFile = cached();
  ASSERT_TRUE(client->Get(MadeTarget(server, "twelve", "standard").c_str()));  // 12 s at 128 kbit/s: 190 KB
  EXPECT_TRUE(WaitUntil([&] { return cached().size() == 1 && cached() != firstFile; }));
  // The dropped tier is made again when asked for.
  auto again = client->Get(first.c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_TRUE(WaitUntil([&] { return LinesWith(server, "made the 320 kbit/s MP3 of") == 2; }));
}

}  // namespace
}  // namespace vorel::test
