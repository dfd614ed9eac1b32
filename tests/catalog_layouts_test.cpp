// vorel-catalog reading a collection laid out as its owner laid it out, as its own process
// over real HTTPS: names from untagged paths of every common form, tags that declare the
// wrong encoding or hold several artists, formats told by their bytes, AIFF and WavPack
// served and made into MP3s, a broken link warned about once, and overlapping folders
// refused at start.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/scan/tag_reader.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/result_page_rows.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

// A one-second file with no tags, so its listed name can only come from its path.
AudioRecipe Untagged(AudioKind kind) {
  AudioRecipe recipe;
  recipe.kind = kind;
  recipe.seconds = 1.0;
  return recipe;
}

AudioRecipe Tagged(AudioKind kind, const std::string& artist, const std::string& title) {
  AudioRecipe recipe = Untagged(kind);
  recipe.tags.artist = artist;
  recipe.tags.title = title;
  return recipe;
}

// "\xcd\xf5\xb7\xc6" is 王菲 and "\xba\xec\xb6\xb9" 红豆 in GBK.
constexpr char kGbkArtist[] = "\xcd\xf5\xb7\xc6";
constexpr char kGbkTitle[] = "\xba\xec\xb6\xb9";

// Builds the whole collection once in a temporary folder. Files are made first, and their tags are
// edited afterwards, since the edits open files that must already exist.
class Layouts {
 public:
  Layouts() {
    // Each path is a different naming habit: numbers written as "01.", "[02]", "(01)", "A1" or "02
    // - ", underscores for spaces, artist-album-number-title, and artist or artist/album folders.
    // The expected list in the first test gives the name each must list as.
    for (const char* path : {"Compilations/Hits 2000/01 Britney Spears - Oops!….mp3",
                             "01. Massive Attack - Unfinished Sympathy.mp3", "untagged/Björk/Hyperballad.mp3",
                             "Fatboy_Slim_-_Praise_You.mp3", "Portishead - Dummy - 03 - Sour Times.mp3",
                             "Air/Moon Safari/[02] Sexy Boy.mp3", "Air/Moon Safari/A1 La Femme d'Argent.mp3",
                             "Unkle/(01) Rabbit in Your Headlights.mp3", "02 - Moby - Porcelain.mp3"}) {
      Make(path, Untagged(AudioKind::kMp3));
    }
    // The tags hold a title and an album artist but no artist.
    AudioRecipe compilation = Untagged(AudioKind::kMp3);
    compilation.tags.title = "Why Does My Heart";
    compilation.albumArtist = "Various Artists";
    Make("Compilations/Hits 2000/05 Moby - Why Does My Heart.mp3", compilation);

    // FLAC bytes under an .mp3 name, through Make's rename, so the service has to tell the format
    // by content.
    Make("content/flac named.mp3", Tagged(AudioKind::kFlac, "Content", "Flac As Mp3"), "flac");
    Make("formats/aiff.aiff", Tagged(AudioKind::kAiff, "Aiff Artist", "Aiff Song"));
    Make("formats/wavpack.wv", Tagged(AudioKind::kWavPack, "Wv Artist", "Wv Song"));

    Make("tags/two.flac", Tagged(AudioKind::kFlac, "Daft Punk", "Get Lucky"));
    // TagLib reopens the FLAC just made. Appending to ARTIST gives the field two values, which the
    // listing is expected to join with " / ".
    TagLib::FileRef ref((root_ / "tags/two.flac").c_str());
    TagLib::PropertyMap properties = ref.file()->properties();
    properties["ARTIST"].append("Pharrell Williams");
    ref.file()->setProperties(properties);
    EXPECT_TRUE(ref.save());
    // Tags for this file are written raw afterwards. Both frames use text encoding 3 (UTF-8 in
    // ID3v2.4) around the GBK bytes, so the reader cannot take the declared encoding at its word.
    Make("tags/utf8 flagged.mp3", Untagged(AudioKind::kMp3));
    EXPECT_TRUE(WriteRawId3v24Tag(root_ / "tags/utf8 flagged.mp3",
                                  {{"TPE1", 3, kGbkArtist}, {"TIT2", 3, kGbkTitle}}));
  }

  // Makes `relative`; with `kindName`, made under that extension and renamed.
  void Make(const std::string& relative, const AudioRecipe& recipe, const std::string& kindName = "") {
    const fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    // With a kindName such as "flac", the file is made as made.flac beside the target and then
    // renamed, leaving an extension that does not match the bytes.
    const fs::path made = kindName.empty() ? file : file.parent_path() / ("made." + kindName);
    // A failed ASSERT returns from Make only, so the constructor goes on to the next file.
    ASSERT_TRUE(MakeAudioFile(made, recipe)) << relative;
    if (made != file) fs::rename(made, file);
  }

  fs::path root() const { return root_; }

 private:
  TempDir dir_{"vorel-layouts"};
  // This is initialised from dir_, which works only because dir_ is declared first.
  fs::path root_ = dir_.path();
};

class LayoutsTest : public testing::Test {
 protected:
  // Runs once for the suite, so every file exists before the server starts scanning.
  static void SetUpTestSuite() {
    layouts_ = std::make_unique<Layouts>();
    server_ = std::make_unique<CatalogServer>(layouts_->root().string(), 100);
  }
  // The server is stopped first, so the service is gone before its folder is deleted.
  static void TearDownTestSuite() {
    server_.reset();
    layouts_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    client_ = ClientFor(*server_);
  }

  // The answer at the end of a song link: its 302, then the media or made file.
  httplib::Result Follow(const std::string& songLink) {
    // The client is bound to the server's host, so only the path after baseUrl is requested.
    auto redirect = client_->Get(songLink.substr(server_->baseUrl().size()).c_str());
    EXPECT_TRUE(redirect && redirect->status == 302) << songLink;
    // A non-302 answer is handed back unchanged, so the caller's own assertions report it.
    if (!redirect || redirect->status != 302) return redirect;
    // cpp-httplib's client hands the Location decoded: encode its last piece again.
    const std::string location = redirect->get_header_value("Location");
    // Everything up to and including the last '/' is kept as given. Only the file name after it is
    // re-encoded with PercentEncodeBytes before the second GET.
    const std::size_t name = location.rfind('/') + 1;
    const std::string target = location.substr(server_->baseUrl().size(), name - server_->baseUrl().size()) +
                               PercentEncodeBytes(location.substr(name));
    return client_->Get(target.c_str());
  }

  // The links of the one row listed as `nameText`, by their tier word.
  std::map<std::string, std::string> LinksOf(const std::string& nameText) {
    // Links are keyed by their last path segment, so ".../lossless" files under "lossless". Rows
    // with other names are skipped, and a repeated segment keeps the later link.
    std::map<std::string, std::string> links;
    for (const Row& row : RowsOf(*client_, "/?kw=")) {
      if (row.nameText != nameText) continue;
      for (const std::string& link : row.links) links[link.substr(link.rfind('/') + 1)] = link;
    }
    return links;
  }

  static inline std::unique_ptr<Layouts> layouts_;
  static inline std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(LayoutsTest, UntaggedPathsAndOddTagsListAsTheirOwnerMeantThem) {
  // An empty kw lists every row.
  std::vector<std::string> names = NameTexts(RowsOf(*client_, "/?kw="));
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {
      "Britney Spears - Oops!…",
      "Massive Attack - Unfinished Sympathy",
      "Björk - Hyperballad",
      "Fatboy Slim - Praise You",
      "Portishead - Sour Times",
      "Air - Sexy Boy",
      "Air - La Femme d'Argent",
      "Unkle - Rabbit in Your Headlights",
      "Moby - Porcelain",
      "Moby - Why Does My Heart",  // an album artist alone: the file name's artist
      "Content - Flac As Mp3",
      "Aiff Artist - Aiff Song",
      "Wv Artist - Wv Song",
      "Daft Punk / Pharrell Williams - Get Lucky",
      "王菲 - 红豆",  // GBK in frames declared UTF-8
  };
  // Both lists are sorted, so the order the server lists rows in does not matter.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(LayoutsTest, FormatsAreServedByTheirBytesAndMadeTiersComeFromAiffAndWavPack) {
  struct Case {
    std::string nameText;
    std::string losslessType;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"Content - Flac As Mp3", "audio/flac", 1.0},
      {"Aiff Artist - Aiff Song", "audio/aiff", 1.0},
      {"Wv Artist - Wv Song", "audio/x-wavpack", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameText);
    const std::map<std::string, std::string> links = LinksOf(c.nameText);
    // Each case must offer exactly three links, and the loop follows the "lossless" and "standard"
    // ones.
    ASSERT_EQ(links.size(), 3u);  // lossless originals offer every tier
    const auto original = Follow(links.at("lossless"));
    ASSERT_TRUE(original);
    EXPECT_EQ(original->status, 200);
    EXPECT_EQ(original->get_header_value("Content-Type"), c.losslessType);
    const auto made = Follow(links.at("standard"));
    // On failure it prints the service log, where a failed conversion would show.
    ASSERT_TRUE(made) << testing::PrintToString(server_->serviceLog());
    EXPECT_EQ(made->status, 200);
    EXPECT_EQ(made->get_header_value("Content-Type"), "audio/mpeg");
    // The made body is read back from memory; "made.mp3" only names it. It must parse as MP3 at
    // 128 kbps, within 80 ms of the one-second source.
    const catalog::ReadResult mp3 = catalog::ReadTrackBytes(made->body, "made.mp3");
    ASSERT_EQ(mp3.skip, catalog::SkipReason::kNone) << mp3.detail;
    EXPECT_EQ(mp3.track.format, catalog::AudioFormat::kMp3);
    EXPECT_EQ(mp3.track.bitrateKbps, 128);
    EXPECT_NEAR(mp3.track.durationMs, c.seconds * 1000, 80);
  }
}

// How many lines of the service's log name `text`.
std::size_t LinesNaming(const CatalogServer& server, const std::string& text) {
  // count_if counts lines, so a line that names the text twice counts once.
  const std::vector<std::string> log = server.serviceLog();
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(LayoutsWarningsTest, ABrokenLinkIsWarnedAboutOnceUntilItChanges) {
  TempDir music("vorel-layouts-link");
  const fs::path root = music.path();
  // The link's relative target does not exist, so the link is broken from the start.
  fs::create_symlink("nowhere.mp3", root / "broken.mp3");
  ASSERT_TRUE(MakeAudioFile(root / "First - Song.mp3", Untagged(AudioKind::kMp3)));
  CatalogServer server(root.string());
  ASSERT_TRUE(server.running());
  const auto client = ClientFor(server);
  // Each step adds a song, so that its rescan is over once the song is listed.
  const auto rescanWith = [&](const std::string& artist) {
    ASSERT_TRUE(MakeAudioFile(root / (artist + " - Song.mp3"), Untagged(AudioKind::kMp3)));
    EXPECT_TRUE(WaitUntil([&] { return RowsOf(*client, "/?kw=" + artist).size() == 1; })) << artist;
  };
  EXPECT_EQ(LinesNaming(server, "broken.mp3"), 1u);
  rescanWith("Second");
  rescanWith("Third");
  EXPECT_EQ(LinesNaming(server, "broken.mp3"), 1u);  // still broken: not said again
  fs::remove(root / "broken.mp3");
  rescanWith("Fourth");
  // A new broken link with a different target, made after the old one was seen gone.
  fs::create_symlink("elsewhere.mp3", root / "broken.mp3");
  rescanWith("Fifth");
  EXPECT_EQ(LinesNaming(server, "broken.mp3"), 2u);  // mended (gone), then broken again
}

TEST(LayoutsFoldersTest, OverlappingFoldersAreRefusedWithTheirReason) {
  TempDir music("vorel-layouts-overlap");
  const std::string root = music.path();
  fs::create_directories(root + "/inner/deeper");
  struct Case {
    std::vector<std::string> musicDirs;
    std::vector<std::string> arguments;
    std::string message;  // empty: served
  };
  // Each case is the music folders, the --site arguments, and the text the log must hold. Overlaps
  // between music folders, site folders, or the two are refused, and only the last case, a site
  // folder inside the music folder, is accepted.
  const std::vector<Case> cases = {
      {{root, root + "/inner"},
       {},
       "the music folder " + root + "/inner lies inside the music folder " + root},
      {{root, root}, {}, "the folder " + root + " is given twice"},
      {{root},
       {"--site", "wy=" + root},
       "the folder " + root + " is given both as a music folder and to site wy"},
      {{},
       {"--site", "wy=" + root + "/inner", "--site", "qq=" + root + "/inner"},
       "is given to two sites, wy and qq"},
      {{root + "/inner"}, {"--site", "wy=" + root}, "lies inside the folder of site wy"},
      {{},
       {"--site", "wy=" + root, "--site", "qq=" + root + "/inner/deeper"},
       "lies inside the folder of site wy"},
      {{root}, {"--site", "wy=" + root + "/inner"}, ""},  // a site's folder inside the main collection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.empty() ? "allowed" : c.message);
    // A server built here either runs or exits at start, and running() tells which.
    CatalogServer server(CatalogOptions{c.musicDirs, c.arguments, 0, "", true});
    if (c.message.empty()) {
      EXPECT_TRUE(server.running());
      continue;
    }
    // When refused, the service must not run and must give its reason in some line of its log.
    EXPECT_FALSE(server.running());
    const std::vector<std::string> log = server.serviceLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.find(c.message) != std::string::npos;
    })) << testing::PrintToString(log);
  }
}

}  // namespace
}  // namespace vorel::test
