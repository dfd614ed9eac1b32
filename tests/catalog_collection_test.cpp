// vorel-catalog serving a real collection, run as its own process over real HTTPS:
// nested folders of tagged files in every format, names from tags and from paths,
// Chinese-aware search, files skipped for cause, changes picked up while it serves, the
// index kept across starts and rebuilt when damaged, its port and its certificates. The
// program's own search and playback list and play the collection.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/track_selection.h"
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

// Every generated file lasts 1.5 seconds; a null album leaves that tag unset, and track 0 gives no
// track number.
AudioRecipe Tagged(AudioKind kind, const char* artist, const char* title, const char* album = nullptr,
                   int track = 0, int bitrate = 128) {
  AudioRecipe recipe;
  recipe.kind = kind;
  recipe.seconds = 1.5;
  recipe.bitrateKbps = bitrate;
  recipe.tags.artist = artist;
  recipe.tags.title = title;
  if (album) recipe.tags.album = album;
  recipe.tags.track = track;
  return recipe;
}

// A file without tags, so its names can come only from its path.
AudioRecipe Untagged(AudioKind kind, int bitrate = 128) {
  AudioRecipe recipe;
  recipe.kind = kind;
  recipe.seconds = 1.5;
  recipe.bitrateKbps = bitrate;
  return recipe;
}

// Every file under `root` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Listing(const fs::path& root) {
  // Keys are full paths and directories get size 0, so two listings compare equal only if no entry
  // was added, removed, resized or touched.
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    listing[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                      entry.last_write_time()};
  }
  return listing;
}

// A small nested collection whose every song and oddity is known.
class Collection {
 public:
  Collection() {
    // The same song twice, one file with traditional and one with simplified tags and at another
    // bitrate, expected to list as one row with three tiers.
    Make("Jacky Cheung/真情流露/01 吻別.flac", Tagged(AudioKind::kFlac, "張學友", "吻別", "真情流露", 1));
    Make("Jacky Cheung/真情流露/01 吻别.mp3", Tagged(AudioKind::kMp3, "张学友", "吻别", "真情流露", 1, 320));
    // Untagged, so artist and album come from the folders, and the title comes from the file name
    // without its track number.
    Make("Beyond/海闊天空/03 海闊天空.mp3", Untagged(AudioKind::kMp3));
    Make("Alpha - Song One.ogg", Untagged(AudioKind::kVorbis));
    // Only the first " - " separates artist from title, and the rest of the name becomes the
    // title.
    Make("丙 - 丁 - 戊.opus", Untagged(AudioKind::kOpus));
    // Characters that HTML escapes, expected back unchanged in the listed names.
    Make("odd/names.m4a", Tagged(AudioKind::kAac, "AC&DC", "Back <In> \"Black\""));
    Make("loose.wav", Untagged(AudioKind::kWav));
    Make("width.mp3", Tagged(AudioKind::kMp3, "ＦＵＬＬ Ｗｉｄｔｈ", "Ｓｏｎｇ"));
    Make("gbk.mp3", Untagged(AudioKind::kMp3));
    // An ID3v1 tag written with raw GBK bytes, which the catalog must read as Chinese.
    WriteLatin1Tag(root_ / "gbk.mp3", Latin1Tag::kId3v1,
                   {"\xcd\xf5\xb7\xc6", "\xba\xec\xb6\xb9", ""});                // 王菲, 红豆
    // The file name itself is in GBK bytes, not UTF-8.
    Make("\xc4\xe3\xba\xc3 - \xca\xc0\xbd\xe7.mp3", Untagged(AudioKind::kMp3));  // "你好 - 世界" in GBK
    // A file in a hidden folder and a hidden file; searches for 秘密 must find neither.
    Make(".hidden/秘密 - 歌.mp3", Untagged(AudioKind::kMp3));
    Make(".秘密 - 歌.mp3", Untagged(AudioKind::kMp3));
    // Served only as the wy site, through the --site option in Options.
    Make("wy/网易 - 歌.mp3", Untagged(AudioKind::kMp3));
    // Two files with audio extensions that hold no audio, each expected to be warned about once.
    std::ofstream(root_ / "broken.mp3") << "not an mp3 at all";
    std::ofstream(root_ / "empty.flac");
    std::ofstream(root_ / "Beyond/海闊天空/cover.jpg") << "a picture";
  }

  // The ASSERT returns only from Make, so after a failed file the constructor goes on while the
  // failure stays recorded for the test.
  void Make(const std::string& relative, const AudioRecipe& recipe) {
    fs::create_directories((root_ / relative).parent_path());
    ASSERT_TRUE(MakeAudioFile(root_ / relative, recipe)) << relative;
  }

  fs::path root() const { return root_; }
  CatalogOptions Options(const std::string& stateDir = "") const {
    // The --site argument maps the wy subfolder to the site queried with lx=wy; stateDir is empty
    // unless a test keeps its own index.
    return {{root_.string()}, {"--site", "wy=" + (root_ / "wy").string()}, 0, stateDir, true};
  }

 private:
  TempDir dir_{"vorel-collection"};
  // root_ is set from dir_, so dir_ must be declared first to exist when root_ is initialised.
  fs::path root_ = dir_.path();
};

// All tests in this suite share one collection and one service, built once before the first test.
class CollectionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    collection_ = std::make_unique<Collection>();
    // The listing is taken before the service starts, so a later test can show that serving wrote
    // nothing.
    before_ = Listing(collection_->root());
    server_ = std::make_unique<CatalogServer>(collection_->Options());
  }
  static void TearDownTestSuite() {
    // The service is stopped before the collection's folder is removed.
    server_.reset();
    collection_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    // Each test gets a fresh client to the shared service.
    client_ = ClientFor(*server_);
  }

  std::vector<std::string> Names(const std::string& target) { return NameTexts(RowsOf(*client_, target)); }

  static inline std::unique_ptr<Collection> collection_;
  static inline std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> before_;
  static inline std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(CollectionTest, ListsSongsByTagsAndPathsWithTheirTiers) {
  // An empty keyword lists everything on the kuwo site, and each link's last path segment names
  // its tier, so ".../lossless" gives "lossless".
  const auto rows = RowsOf(*client_, "/?kw=&lx=kuwo");
  std::map<std::string, std::vector<std::string>> tiers;  // name text -> the tier word of each link
  for (const Row& row : rows) {
    // A link with no slash gives npos + 1, which wraps to 0 and keeps the whole link.
    for (const std::string& link : row.links) tiers[row.nameText].push_back(link.substr(link.rfind('/') + 1));
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      {"張學友 - 吻別", {"standard", "high", "lossless"}},  // two files, simplified and traditional tags
      {"Beyond - 海闊天空", {"standard"}},                  // artist and album folders, track number dropped
      {"Alpha - Song One", {"standard"}},                   // "ARTIST - TITLE" file name
      {"丙 - 丁 – 戊", {"standard"}},                       // the " - " in the title is written " – "
      {"AC&DC - Back <In> \"Black\"", {"standard"}},
      {" - loose", {"standard", "high", "lossless"}},  // the file name as the title, no singer
      {"ＦＵＬＬ Ｗｉｄｔｈ - Ｓｏｎｇ", {"standard"}},
      {"王菲 - 红豆", {"standard"}},  // GBK in an ID3v1 tag
      {"你好 - 世界", {"standard"}},  // a GBK file name
  };
  EXPECT_EQ(tiers, expected);
  // The wy folder's song appears only on its own site.
  EXPECT_EQ(Names("/?kw=&lx=wy"), std::vector<std::string>{"网易 - 歌"});

  // Serving read the folders and wrote nothing into them.
  EXPECT_EQ(Listing(collection_->root()), before_);
}

// Keywords are sent as percent-encoded UTF-8, and each word must match some field after case, full
// width and Chinese scripts are folded.
TEST_F(CollectionTest, EveryWordMatchesWithCaseWidthAndChineseScriptsFolded) {
  struct Case {
    const char* keyword;  // percent-encoded
    std::vector<std::string> names;
  } cases[] = {
      {"%E5%BC%B5%E5%AD%B8%E5%8F%8B", {"張學友 - 吻別"}},           // 張學友
      {"%E5%BC%A0%E5%AD%A6%E5%8F%8B", {"張學友 - 吻別"}},           // 张学友
      {"%E7%9C%9F%E6%83%85%E6%B5%81%E9%9C%B2", {"張學友 - 吻別"}},  // 真情流露, the album
      {"%E6%B5%B7%E9%98%94", {"Beyond - 海闊天空"}},                // 海阔, simplified
      {"BEYOND%20%E5%A4%A9%E7%A9%BA", {"Beyond - 海闊天空"}},       // two words, two fields
      {"full%20width%20song", {"ＦＵＬＬ Ｗｉｄｔｈ - Ｓｏｎｇ"}},
      {"%EF%BC%A1%EF%BC%AC%EF%BC%B0%EF%BC%A8%EF%BC%A1", {"Alpha - Song One"}},  // ＡＬＰＨＡ
      {"%E7%BA%A2%E8%B1%86", {"王菲 - 红豆"}},
      {"%E4%B8%81%20-%20%E6%88%8A", {"丙 - 丁 – 戊"}},
      {"%E4%B9%99", {}},
      {"%E7%A7%98%E5%AF%86", {}},  // 秘密: hidden files are not served
  };
  for (const Case& c : cases) EXPECT_EQ(Names(std::string("/?kw=") + c.keyword), c.names) << c.keyword;
}

TEST_F(CollectionTest, FilesThatAreNotAudioAreSkippedWithOneWarningEach) {
  // Waits for the scan's summary line, whose counts must include the three files skipped as not
  // audio.
  const std::string summary = server_->WaitForServiceLog("scan done");
  EXPECT_NE(summary.find("skipped 0 unreadable, 3 not audio, 0 no duration"), std::string::npos) << summary;
  // Each broken file must appear in exactly one log line.
  for (const char* name : {"broken.mp3", "empty.flac"}) {
    const auto log = server_->serviceLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) { return line.find(name) != std::string::npos; }),
              1)
        << name;
  }
  // No log line may mention the picture, though it sits among songs.
  for (const std::string& line : server_->serviceLog()) EXPECT_EQ(line.find("cover.jpg"), std::string::npos);
}

TEST_F(CollectionTest, ServesTheBytesOfOddNames) {
  const std::string url = server_->MediaUrl("你好 - 世界", "\xc4\xe3\xba\xc3 - \xca\xc0\xbd\xe7.mp3");
  // rfind from position 0 can match only at the start, so this checks that the URL begins with the
  // media path.
  ASSERT_EQ(url.rfind(server_->baseUrl() + "/media/", 0), 0u) << url;
  // The client is bound to the server, so only the part after the base URL is requested.
  auto res = client_->Get(url.substr(server_->baseUrl().size()).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "audio/mpeg");
  // The body must equal the file byte for byte.
  EXPECT_TRUE(res->body == ReadFileBytes(collection_->root() / "\xc4\xe3\xba\xc3 - \xca\xc0\xbd\xe7.mp3"));
}

TEST_F(CollectionTest, TheProgramListsTheCollectionAndPlaysIt) {
  // The program's own state and window, wired by ConnectMainWindowEvents, use the shared service
  // as their search host.
  AppState state;
  MainWindow window;
  state.searchHost = server_->host();
  ConnectMainWindowEvents(state, window);
  const ScopedEventHooks hooks;
  // A query in simplified characters must find the row whose cells show the traditional tags.
  window.编辑框1.SetText(FromUtf8("张学友"));
  window.按钮1.Click();
  ASSERT_EQ(window.音乐_列表框.RowCount(), 1);
  EXPECT_EQ(window.音乐_列表框.CellText(0, 0), FromUtf8("吻別"));
  EXPECT_EQ(window.音乐_列表框.CellText(0, 1), FromUtf8("張學友"));
  window.音乐_列表框.SelectRow(0);
  // Opening the row fills the tier box with the song's three tiers.
  OnTrackDoubleClicked(state, window);
  ASSERT_EQ(window.品质_组合框.Count(), 3);
  window.品质_组合框.SetSelection(2);  // 无损: the FLAC
  window.播放_按钮.Click();
  // The third tier chose the FLAC file's URL, and playback started with a known length.
  EXPECT_TRUE(state.mediaUrl.ends_with(".flac")) << state.mediaUrl;
  EXPECT_EQ(state.player.GetMode(), 1);  // playing
  EXPECT_GT(state.totalSeconds, 0);
  // Playback is stopped before the window and state are destroyed.
  window.停止_按钮.Click();
}

// A service of its own for each test that changes the collection or the index.
class CollectionChangesTest : public testing::Test {
 protected:
  std::vector<std::string> Names(CatalogServer& server, const std::string& target) {
    // A new client for each call, since each test runs its own server.
    return NameTexts(RowsOf(*ClientFor(server), target));
  }

  // Each test builds its own collection and state folder, so its changes and index damage never
  // reach the shared suite.
  Collection collection_;
  TempDir state_{"vorel-collection-state"};
};

TEST_F(CollectionChangesTest, AddedRemovedAndChangedFilesArePickedUpWhileServing) {
  // The state folder is passed so the index is kept where the test can find it.
  CatalogServer server(collection_.Options(state_.path()));
  ASSERT_TRUE(server.running());
  // One file added, one removed and gbk.mp3 rewritten with UTF-8 tags, so 9 rows + 1 − 1 leaves 9.
  collection_.Make("New Artist/New Album/01 Fresh.mp3", Tagged(AudioKind::kMp3, "新歌手", "新歌"));
  fs::remove(collection_.root() / "丙 - 丁 - 戊.opus");
  collection_.Make("gbk.mp3", Tagged(AudioKind::kMp3, "王菲", "红豆 (Live)"));
  // Polls until all three changes are seen and the row count is right.
  EXPECT_TRUE(WaitUntil([&] {
    const auto all = Names(server, "/?kw=");
    return std::count(all.begin(), all.end(), "新歌手 - 新歌") == 1 &&
           std::count(all.begin(), all.end(), "丙 - 丁 – 戊") == 0 &&
           std::count(all.begin(), all.end(), "王菲 - 红豆 (Live)") == 1 && all.size() == 9;
  })) << testing::PrintToString(Names(server, "/?kw="));
}

TEST_F(CollectionChangesTest, AFileGoneSinceTheScanAnswers404AndLeavesTheListing) {
  CatalogServer server(collection_.Options(state_.path()));
  ASSERT_TRUE(server.running());
  // The URL is taken while the file still exists, and the file is removed before it is requested.
  const std::string gone = server.MediaUrl("Alpha - Song One.ogg");
  ASSERT_EQ(gone.rfind(server.baseUrl() + "/media/", 0), 0u) << gone;
  fs::remove(collection_.root() / "Alpha - Song One.ogg");
  auto res = ClientFor(server)->Get(gone.substr(server.baseUrl().size()).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  // The change is seen and the song leaves the listing.
  EXPECT_TRUE(WaitUntil([&] { return Names(server, "/?kw=alpha").empty(); }));
}

TEST_F(CollectionChangesTest, ARestartReadsOnlyWhatChangedAndADamagedIndexIsRebuilt) {
  {
    // Each server sits in its own block, so it stops before the next one opens the same state
    // folder.
    CatalogServer first(collection_.Options(state_.path()));
    ASSERT_TRUE(first.running());
    // With no index yet, every file is new.
    EXPECT_NE(first.WaitForServiceLog("scan done").find("(11 new, 0 changed, 0 removed)"), std::string::npos);
  }
  // Rewriting loose.wav with tags is the only change between the two starts.
  collection_.Make("loose.wav", Tagged(AudioKind::kWav, "Someone", "Loose"));
  {
    CatalogServer second(collection_.Options(state_.path()));
    ASSERT_TRUE(second.running());
    // Only that file is read again, and the others are taken from the kept index.
    EXPECT_NE(second.WaitForServiceLog("scan done").find("(0 new, 1 changed, 0 removed)"), std::string::npos)
        << testing::PrintToString(second.serviceLog());
    EXPECT_EQ(Names(second, "/?kw=loose"), std::vector<std::string>{"Someone - Loose"});
  }
  const fs::path index = fs::path(state_.path()) / "index.sqlite";
  ASSERT_TRUE(fs::exists(index));
  // The file keeps SQLite's header text but the rest is filler, and the third start must set it
  // aside and rescan.
  std::ofstream(index, std::ios::binary | std::ios::trunc) << "SQLite format 3" << std::string(5000, '\xee');
  CatalogServer third(collection_.Options(state_.path()));
  ASSERT_TRUE(third.running());
  // The damaged file is moved aside under a damaged- name, and the rebuild counts every file as
  // new again.
  EXPECT_NE(third.WaitForServiceLog("moved to").find("index.sqlite.damaged-"), std::string::npos);
  EXPECT_NE(third.WaitForServiceLog("scan done").find("(11 new, 0 changed, 0 removed)"), std::string::npos);
  EXPECT_EQ(Names(third, "/?kw=").size(), 9u);
}

// The second run uses the first server's port and must exit with status 1, naming the address and
// the reason.
TEST(CatalogProcessTest, ATakenPortIsRefusedWithItsReason) {
  CatalogServer server;
  ASSERT_TRUE(server.running());
  TempDir state("vorel-catalog-second");
  const CatalogRun run =
      RunCatalogToEnd("--port " + std::to_string(server.port()) + " --state-dir " + state.path(), 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("cannot listen on 127.0.0.1:" + std::to_string(server.port()) +
                            ": address already in use"),
            std::string::npos)
      << run.errors;
}

// The names of the server certificate in `stateDir`.
std::vector<std::string> CertificateNames(const std::string& stateDir) {
  // If the file or the certificate is missing, cert stays null and no name is returned.
  std::unique_ptr<FILE, decltype(&fclose)> file(fopen((stateDir + "/server.pem").c_str(), "r"), fclose);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  std::vector<std::string> names;
  for (const char* name : {"localhost", "music.lan", "nas"}) {
    // Host names are checked before addresses, so the lists expected below keep that order.
    if (cert && X509_check_host(cert.get(), name, 0, 0, nullptr) == 1) names.push_back(name);
  }
  for (const char* address : {"127.0.0.1", "::1", "192.168.7.7"}) {
    if (cert && X509_check_ip_asc(cert.get(), address, 0) == 1) names.push_back(address);
  }
  return names;
}

TEST(CatalogProcessTest, CertificatesAreKeptAndRemadeForNewHostNamesUnderTheSameAuthority) {
  TempDir state("vorel-catalog-tls");
  // read returns the contents in this order, so index 0 is the authority's certificate, 1 its key
  // and 2 the server certificate.
  const char* files[] = {"ca.pem", "ca-key.pem", "server.pem", "server-key.pem"};
  const auto read = [&] {
    std::vector<std::string> contents;
    for (const char* file : files) contents.push_back(ReadFileBytes(fs::path(state.path()) / file));
    return contents;
  };
  // Each start returns only once the service answers over TLS with the certificates it
  // chose (and has scanned), so every check below follows a start that really happened.
  const auto start = [&](std::vector<std::string> arguments) {
    // No music folder is given, and only the state folder carries over between starts.
    CatalogServer server({{}, std::move(arguments), 0, state.path(), true});
    EXPECT_TRUE(server.running());
  };
  start({});
  const auto first = read();
  for (const std::string& content : first) EXPECT_FALSE(content.empty());
  // The authority's key must give the group no permissions.
  EXPECT_EQ(fs::status(fs::path(state.path()) / "ca-key.pem").permissions() & fs::perms::group_all,
            fs::perms::none);
  // With no --host-name, only localhost and both loopback addresses are named.
  EXPECT_EQ(CertificateNames(state.path()), (std::vector<std::string>{"localhost", "127.0.0.1", "::1"}));

  start({});
  // A start with the same names rewrites none of the four files.
  EXPECT_EQ(read(), first);  // reused

  // New names remake the server certificate while the authority's certificate and key stay as they
  // were.
  start({"--host-name", "music.lan", "--host-name", "192.168.7.7"});
  const auto renamed = read();
  EXPECT_EQ(renamed[0], first[0]);  // the same authority
  EXPECT_EQ(renamed[1], first[1]);
  EXPECT_NE(renamed[2], first[2]);
  // The added names join the defaults.
  EXPECT_EQ(CertificateNames(state.path()),
            (std::vector<std::string>{"localhost", "music.lan", "127.0.0.1", "::1", "192.168.7.7"}));
}

}  // namespace
}  // namespace vorel::test
