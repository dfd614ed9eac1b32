// vorel-catalog searching a collection laid out as owners keep theirs, run as its own
// process and asked over real HTTPS: one row per recording, names found whatever their
// accents, kana or punctuation, words matched at their start and numbers whole, discs in
// order, sorting by the folded names, clean names on the page, and song links that stay
// across a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/result_page_rows.h"
#include "support/temp_dir.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

struct Recording {
  const char* path;  // under the music folder
  const char* artist;
  const char* title;
  const char* album;
  int track = 0;
  int disc = 0;
  AudioKind kind = AudioKind::kMp3;
  double seconds = 1.0;
};

const Recording kCollection[] = {
    {"Eminem/Relapse/01 Intro.mp3", "Eminem", "Intro", "Relapse", 1},
    {"Eminem/Recovery/01 Intro.mp3", "Eminem", "Intro", "Recovery", 1},
    {"Eminem/Encore/01 Intro.mp3", "Eminem", "Intro", "Encore", 1},
    // The studio take and a live one, 3 s longer, of the same names.
    {"Eagles/Hotel California/05 Hotel California.mp3", "Eagles", "Hotel California", "Hotel California", 5},
    {"Eagles/Hotel California/05 Hotel California (live).flac", "Eagles", "Hotel California",
     "Hotel California", 5, 0, AudioKind::kFlac, 4.0},
    {"Björk/Post/04 Hyperballad.mp3", "Björk", "Hyperballad", "Post", 4},
    {"Motörhead/Ace of Spades/01 Ace of Spades.mp3", "Motörhead", "Ace of Spades", "Ace of Spades", 1},
    {"Sigur Rós/Takk/03 Hoppípolla.mp3", "Sigur Rós", "Hoppípolla", "Takk", 3},
    {"Édith Piaf/La Vie en rose.mp3", "Édith Piaf", "La Vie en rose", "Best Of", 1},
    {"Beyoncé/Halo.mp3", "Beyoncé", "Halo", "I Am... Sasha Fierce", 2},
    {"Norah Jones/01 Don't Know Why.mp3", "Norah Jones", "Don't Know Why", "Come Away with Me", 1},
    {"AC-DC/06 Back in Black.mp3", "AC/DC", "Back in Black - 2003 Remaster", "Back in Black", 6},
    {"Kyary/つけまつける.mp3", "きゃりーぱみゅぱみゅ", "つけまつける", "ぱみゅぱみゅレボリューション", 2},
    {"Bach/Goldberg/03.flac", "J.S. Bach", "Goldberg Variations: Variation 2", "Goldberg Variations", 3, 0,
     AudioKind::kFlac},
    {"Bach/Goldberg/13.flac", "J.S. Bach", "Goldberg Variations: Variation 12", "Goldberg Variations", 13, 0,
     AudioKind::kFlac},
    {"Bach/Goldberg/21.flac", "J.S. Bach", "Goldberg Variations: Variation 20", "Goldberg Variations", 21, 0,
     AudioKind::kFlac},
    {"Bach/Goldberg/26.flac", "J.S. Bach", "Goldberg Variations: Variation 25", "Goldberg Variations", 26, 0,
     AudioKind::kFlac},
    // Two discs, the files named so that their names alone would mix the discs.
    {"Beatles/White Album/01 Birthday.mp3", "The Beatles", "Birthday", "The White Album", 1, 2},
    {"Beatles/White Album/01 Back in the USSR.mp3", "The Beatles", "Back in the U.S.S.R.", "The White Album",
     1, 1},
    {"Beatles/White Album/02 Dear Prudence.mp3", "The Beatles", "Dear Prudence", "The White Album", 2, 1},
    {"M/Madonna.mp3", "Madonna", "Vogue", "I'm Breathless", 12},
    {"M/Metallica.mp3", "Metallica", "One", "...And Justice for All", 4},
    {"M/Motley.mp3", "Mötley Crüe", "Kickstart My Heart", "Dr. Feelgood", 5},
    {"M/Muse.mp3", "Muse", "Uprising", "The Resistance", 1},
    // Blanks in a run and an invisible character in one of two files of one recording,
    // the one whose names the row shows.
    {"Killers/Mr Brightside.mp3", "The Killers", "Mr. Brightside", "Hot Fuss", 2},
    {"Killers/Mr Brightside.flac", "The   Killers", "Mr. Brightside\u200B", "Hot Fuss", 2, 0,
     AudioKind::kFlac},
};

class Library {
 public:
  Library() {
    for (const Recording& recording : kCollection) {
      AudioRecipe recipe;
      recipe.kind = recording.kind;
      recipe.seconds = recording.seconds;
      recipe.tags = {recording.artist, recording.title, recording.album, recording.track, recording.disc};
      const fs::path file = fs::path(music_.path()) / recording.path;
      fs::create_directories(file.parent_path());
      made_ = made_ && MakeAudioFile(file, recipe);
    }
  }
  bool made() const { return made_; }
  CatalogOptions Options(const std::string& stateDir = "") const {
    return {{music_.path()}, {}, 100, stateDir, true};
  }

 private:
  TempDir music_{"vorel-search-music"};
  bool made_ = true;
};

class SearchServiceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = std::make_unique<Library>();
    server_ = std::make_unique<CatalogServer>(library_->Options());
  }
  static void TearDownTestSuite() {
    server_.reset();
    library_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(library_->made());
    ASSERT_TRUE(server_->running());
    client_ = ClientFor(*server_);
  }

  std::vector<Row> Rows(const std::string& keyword) {
    return RowsOf(*client_, "/?kw=" + PercentEncodeBytes(keyword) + "&lx=kuwo");
  }
  std::vector<std::string> Names(const std::string& keyword) { return NameTexts(Rows(keyword)); }

  static inline std::unique_ptr<Library> library_;
  static inline std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(SearchServiceTest, NamesAreFoundAsListenersTypeThem) {
  struct Case {
    std::string keyword;
    std::vector<std::string> names;  // in page order
  } cases[] = {
      {"intro", {"Eminem - Intro", "Eminem - Intro", "Eminem - Intro"}},  // one row per album
      {"relapse", {"Eminem - Intro"}},
      {"bjork", {"Björk - Hyperballad"}},
      {"Björk", {"Björk - Hyperballad"}},
      {"motorhead", {"Motörhead - Ace of Spades"}},
      {"sigur ros", {"Sigur Rós - Hoppípolla"}},
      {"edith piaf", {"Édith Piaf - La Vie en rose"}},
      {"beyonce", {"Beyoncé - Halo"}},
      {"dont know why", {"Norah Jones - Don't Know Why"}},
      {"don’t know why", {"Norah Jones - Don't Know Why"}},
      {"acdc", {"AC/DC - Back in Black – 2003 Remaster"}},
      {"back in black – 2003", {"AC/DC - Back in Black – 2003 Remaster"}},  // as the page writes it
      {"キャリー", {"きゃりーぱみゅぱみゅ - つけまつける"}},
      {"goldberg 2", {"J.S. Bach - Goldberg Variations: Variation 2"}},
      {"white album",
       {"The Beatles - Back in the U.S.S.R.", "The Beatles - Dear Prudence", "The Beatles - Birthday"}},
      {"killers", {"The Killers - Mr. Brightside"}},  // blanks collapsed, one row for both files
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.keyword), c.names) << c.keyword;
}

TEST_F(SearchServiceTest, ASingleLetterFindsOnlyWordsThatStartWithIt) {
  std::vector<std::string> names = Names("a");
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {
      "AC/DC - Back in Black – 2003 Remaster",  // the artist "acdc"
      "Beyoncé - Halo",                         // "I Am..."
      "Metallica - One",                        // "...And Justice for All"
      "Motörhead - Ace of Spades",
      "Norah Jones - Don't Know Why",  // "Come Away with Me"
      "The Beatles - Back in the U.S.S.R.",
      "The Beatles - Birthday",
      "The Beatles - Dear Prudence",  // "The White Album"
  };
  EXPECT_EQ(names, expected);
  EXPECT_LT(names.size(), Names("").size() / 2);
}

TEST_F(SearchServiceTest, TheListIsInFoldedArtistAlbumDiscAndTrackOrder) {
  const std::vector<std::string> all = Names("");
  const auto position = [&](const std::string& name) {
    return std::find(all.begin(), all.end(), name) - all.begin();
  };
  const std::vector<std::string> order = {"Madonna - Vogue",
                                          "Metallica - One",
                                          "Mötley Crüe - Kickstart My Heart",  // sorted as "motley crue"
                                          "Muse - Uprising",
                                          "Norah Jones - Don't Know Why",
                                          "The Beatles - Back in the U.S.S.R.",
                                          "The Beatles - Dear Prudence",
                                          "The Beatles - Birthday"};
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(position(order[i - 1]), position(order[i])) << order[i - 1] << " before " << order[i];
  EXPECT_LT(position(order.back()), static_cast<std::ptrdiff_t>(all.size()));
}

// Where the link `link` (an address of this service) redirects to, as a path.
std::string RedirectPath(httplib::SSLClient& client, const CatalogServer& server, const std::string& link) {
  auto res = client.Get(link.substr(server.baseUrl().size()).c_str());
  if (!res || res->status != 302) return "";
  const std::string location = res->get_header_value("Location");
  return location.substr(location.find('/', location.find("//") + 2));
}

TEST_F(SearchServiceTest, EachRecordingOffersItsOwnTiers) {
  const std::vector<Row> rows = Rows("hotel california");
  ASSERT_EQ(rows.size(), 2u);
  // The studio MP3 offers its own standard file; the live FLAC offers every tier, its
  // standard made from the FLAC, never the studio take.
  const Row& studio = rows[0].links.size() == 1 ? rows[0] : rows[1];
  const Row& live = rows[0].links.size() == 1 ? rows[1] : rows[0];
  ASSERT_EQ(studio.links.size(), 1u);
  ASSERT_EQ(live.links.size(), 3u);
  EXPECT_EQ(RedirectPath(*client_, *server_, studio.links[0]).rfind("/media/", 0), 0u);
  const std::string liveStandard = RedirectPath(*client_, *server_, live.links[0]);
  EXPECT_EQ(liveStandard.rfind("/made/", 0), 0u) << liveStandard;
  const std::string liveLossless = RedirectPath(*client_, *server_, live.links[2]);
  EXPECT_TRUE(liveLossless.ends_with(".flac")) << liveLossless;

  const std::vector<Row> brightside = Rows("brightside");
  ASSERT_EQ(brightside.size(), 1u);
  EXPECT_EQ(brightside[0].links.size(), 3u);  // the MP3 and the FLAC, one recording
}

// Each row's song links without the service's address: "/song/ID/TIER".
std::vector<std::string> SongPaths(const CatalogServer& server, const std::vector<Row>& rows) {
  std::vector<std::string> paths;
  for (const Row& row : rows) {
    for (const std::string& link : row.links)
      paths.push_back(row.nameText + " " + link.substr(server.baseUrl().size()));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(SearchServiceTest, SongLinksStayAcrossARestartAndDifferForEachRecording) {
  std::vector<std::string> intros;
  for (const Row& row : Rows("intro")) intros.push_back(row.links[0]);
  std::sort(intros.begin(), intros.end());
  EXPECT_EQ(std::unique(intros.begin(), intros.end()), intros.end()) << "three recordings, three songs";

  // A service of its own, started twice on one index.
  TempDir state("vorel-search-restart");
  std::vector<std::string> first;
  {
    CatalogServer server(library_->Options(state.path()));
    ASSERT_TRUE(server.running());
    first = SongPaths(server, RowsOf(*ClientFor(server), "/?kw=&lx=kuwo"));
  }
  CatalogServer again(library_->Options(state.path()));
  ASSERT_TRUE(again.running());
  EXPECT_EQ(SongPaths(again, RowsOf(*ClientFor(again), "/?kw=&lx=kuwo")), first);
  EXPECT_EQ(first.size(), SongPaths(*server_, Rows("")).size());
}

}  // namespace
}  // namespace vorel::test
