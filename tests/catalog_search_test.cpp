// Songs made of files, and keyword search over them: folding (case, width, traditional
// and simplified Chinese), every word in artist, title or album, ranking, collections
// and paging.
#include <gtest/gtest.h>

#include "catalog/search/song_search.h"
#include "catalog/text/fold.h"

namespace catalog {
namespace {

struct FileRow {
  std::int64_t root;
  const char* artist;
  const char* title;
  const char* album;
  int track;
  AudioFormat format;
  int bitrate;
};

std::vector<FilePtr> Files(const std::vector<FileRow>& rows) {
  std::vector<FilePtr> files;
  std::int64_t id = 0;
  for (const FileRow& recipe : rows) {
    const Track track{recipe.artist, recipe.title,  recipe.album,
                      recipe.track,  200'000,       recipe.bitrate,
                      44100,         recipe.format, IsLosslessFormat(recipe.format)};
    auto file = std::make_shared<FileRecord>(
        recipe.root, std::string(recipe.title) + "." + std::string(FormatName(recipe.format)), 1000, 1, track,
        FoldedNames{FoldForSearch(recipe.artist), FoldForSearch(recipe.title), FoldForSearch(recipe.album)});
    file->id = ++id;
    files.push_back(std::move(file));
  }
  return files;
}

const std::vector<MusicFolder> kFolders = {{1, "/music", ""}, {2, "/music/wy", "wy"}};

std::vector<std::string> Titles(const SearchPage& page) {
  std::vector<std::string> titles;
  for (const Song* song : page.songs) {
    titles.push_back(std::string(song->BestFile().artist()) + " - " + std::string(song->BestFile().title()));
  }
  return titles;
}

TEST(FoldTest, FoldsCaseWidthBlanksAndChineseScripts) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"張學友", "张学友"},
      {"张学友", "张学友"},
      {"周杰倫 - 夜曲", "周杰伦 - 夜曲"},
      {"ＡＢＣ　１２３", "abc 123"},  // full-width letters, digits and blank
      {"ﾊﾟﾝ", "パン"},                // half-width katakana
      {"  Beyoncé\tKNOWLES  ", "beyoncé knowles"},
      {"STRASSE Straße", "strasse strasse"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
}

TEST(SongTableTest, FilesOfOneArtistAndTitleAreOneSongWithTheBestFilePerTier) {
  const auto files = Files({
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 128},
      {1, "王菲", "紅豆", "唱遊", 3, AudioFormat::kMp3, 192},   // traditional spelling, better standard
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 320},   // high
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kFlac, 900},  // lossless
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kAac, 256},   // high too, lower bitrate
      {2, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 128},   // another collection: another song
      {3, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 128},   // a folder that is not served
  });
  const auto table = SongTable::Build(files, kFolders);
  ASSERT_EQ(table->songs().size(), 2u);
  const Song& song = table->songs()[0];
  ASSERT_TRUE(song.originals[0] && song.originals[1] && song.originals[2]);
  EXPECT_EQ(song.originals[0]->bitrateKbps, 192);
  EXPECT_EQ(song.originals[1]->bitrateKbps, 320);
  EXPECT_EQ(song.originals[2]->format, AudioFormat::kFlac);
  EXPECT_EQ(song.BestTier(), Tier::kLossless);
  EXPECT_EQ(table->FindSong(song.id), &song);
  EXPECT_NE(song.id, table->songs()[1].id);
  EXPECT_LT(song.id, 1'000'000'000'000'000'000ULL);
  EXPECT_EQ(table->FindFile(4), song.originals[2]);
  EXPECT_EQ(table->FindFile(7), nullptr);
  EXPECT_EQ(table->FullPath(*song.originals[2]), "/music/红豆.flac");

  // The same files give the same song numbers, whatever their order.
  std::vector<FilePtr> reversed(files.rbegin(), files.rend());
  EXPECT_NE(SongTable::Build(reversed, kFolders)->FindSong(song.id), nullptr);
}

class SongSearchTest : public testing::Test {
 protected:
  std::shared_ptr<const SongTable> table_ =
      SongTable::Build(Files({
                           {1, "周杰倫", "夜曲", "十一月的蕭邦", 1, AudioFormat::kMp3, 320},
                           {1, "周杰伦", "晴天", "叶惠美", 3, AudioFormat::kMp3, 128},
                           {1, "陈奕迅", "夜曲 (Live)", "Live 2010", 5, AudioFormat::kFlac, 900},
                           {1, "Night Band", "Moonlight", "夜曲集", 2, AudioFormat::kMp3, 128},
                           {1, "Ａｄｅｌｅ", "Hello", "25", 1, AudioFormat::kMp3, 128},
                           {1, "Adele", "Someone Like You", "21", 11, AudioFormat::kMp3, 128},
                           {1, "Lionel Richie", "Hello", "Can't Slow Down", 4, AudioFormat::kMp3, 128},
                           {1, "张学友", "吻别", "吻别", 1, AudioFormat::kMp3, 128},
                           {2, "赵雷", "夜曲", "", 1, AudioFormat::kMp3, 128},
                       }),
                       kFolders);

  std::vector<std::string> Find(const char* keyword, const char* collection = "") {
    const SearchPage page = SearchSongs(*table_, collection, keyword, 0, 100);
    EXPECT_EQ(page.matchCount, page.songs.size());
    return Titles(page);
  }
};

TEST_F(SongSearchTest, EveryWordMustMatchAndRanksOrderTheMatches) {
  struct Case {
    const char* keyword;
    std::vector<std::string> found;
  } cases[] = {
      // title equal, title starting with it, then the album match
      {"夜曲", {"周杰倫 - 夜曲", "陈奕迅 - 夜曲 (Live)", "Night Band - Moonlight"}},
      {"周杰伦", {"周杰倫 - 夜曲", "周杰伦 - 晴天"}},  // artist matches, artist and album order
      {"張學友", {"张学友 - 吻别"}},
      {"hello", {"Ａｄｅｌｅ - Hello", "Lionel Richie - Hello"}},
      {"ADELE", {"Adele - Someone Like You", "Ａｄｅｌｅ - Hello"}},  // album "21" before "25"
      {"adele hello", {"Ａｄｅｌｅ - Hello"}},
      {"  hello   LIONEL ", {"Lionel Richie - Hello"}},
      {"夜曲 live", {"陈奕迅 - 夜曲 (Live)"}},
      {"夜曲 周杰伦", {"周杰倫 - 夜曲"}},
      {"夜曲 zzz", {}},
      {"可以", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.keyword), c.found) << c.keyword;
}

TEST_F(SongSearchTest, SiteCollectionsAndPaging) {
  EXPECT_EQ(Find("夜曲", "wy"), std::vector<std::string>{"赵雷 - 夜曲"});
  EXPECT_EQ(Find("夜曲", "kuwo").size(), 3u);  // no collection of its own: the main one
  EXPECT_EQ(Find("", "wy").size(), 1u);

  const SearchPage all = SearchSongs(*table_, "", "", 0, 100);
  EXPECT_EQ(all.matchCount, 8u);
  std::vector<std::string> paged;
  for (std::size_t first = 0; first < 10; first += 3) {
    const SearchPage page = SearchSongs(*table_, "", "", first, 3);
    EXPECT_EQ(page.matchCount, 8u);
    for (const std::string& title : Titles(page)) paged.push_back(title);
  }
  EXPECT_EQ(paged, Titles(all));
  const SearchPage ranked = SearchSongs(*table_, "", "夜曲", 1, 1);
  EXPECT_EQ(ranked.matchCount, 3u);
  EXPECT_EQ(Titles(ranked), std::vector<std::string>{"陈奕迅 - 夜曲 (Live)"});
  EXPECT_TRUE(SearchSongs(*table_, "", "", 1'000'000, 10).songs.empty());
}

}  // namespace
}  // namespace catalog
