// Songs made of files, and keyword search over them: folding (case, width, traditional
// and simplified Chinese, accents, kana, punctuation), keywords bounded, one song per
// recording, every word in artist, title or album by its rule, ranking, collections and
// paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "catalog/search/keyword.h"
#include "catalog/search/song_search.h"
#include "catalog/text/fold.h"

namespace catalog {
namespace {

// One row describes one file to build. The defaults give rows that omit them equal durations, disc
// 0 and no subfolder, so such rows differ only in the fields they set.
struct FileRow {
  std::int64_t root;
  const char* artist;
  const char* title;
  const char* album;
  int track;
  AudioFormat format;
  int bitrate;
  int durationMs = 200'000;
  int disc = 0;
  // Empty means the file sits directly in its music folder. Otherwise the file sits under this
  // relative folder, such as "B/Other".
  const char* folder = "";  // where the file lies under its music folder
};

// Builds one FileRecord per row, in row order. Ids count up from 1, so tests name a file by its
// row position: FindFile(4) is the fourth row. Artist, title and album are folded up front with
// the same FoldForSearch the search uses.
std::vector<FilePtr> Files(const std::vector<FileRow>& rows) {
  std::vector<FilePtr> files;
  std::int64_t id = 0;
  for (const FileRow& recipe : rows) {
    Track track;
    track.artist = recipe.artist;
    track.title = recipe.title;
    track.album = recipe.album;
    track.trackNumber = recipe.track;
    track.durationMs = recipe.durationMs;
    track.bitrateKbps = recipe.bitrate;
    // Every file gets the same sample rate, so tests tell files apart only by format, bitrate,
    // duration and names.
    track.sampleRate = 44100;
    track.format = recipe.format;
    // Lossless is derived from the format rather than set per row, so a FLAC row is always
    // lossless here.
    track.lossless = IsLosslessFormat(recipe.format);
    track.discNumber = recipe.disc;
    // The slash is added only for a non-empty folder. "" gives "Red.mp3" and "B/Other" gives
    // "B/Other/Untitled.mp3".
    const std::string folder = *recipe.folder ? std::string(recipe.folder) + "/" : "";
    // The relative path is folder, title and the format's name as extension. This is why FullPath
    // below ends in "/红豆.flac".
    auto file = std::make_shared<FileRecord>(
        recipe.root, folder + recipe.title + "." + std::string(FormatName(recipe.format)), 1000, 1, track,
        FoldedNames{FoldForSearch(recipe.artist), FoldForSearch(recipe.title), FoldForSearch(recipe.album)});
    // The id is set after construction and pre-incremented, so the first row gets 1, not 0.
    file->id = ++id;
    files.push_back(std::move(file));
  }
  return files;
}

// Root 1 serves the main collection (named "") and root 2 serves "wy". A file under any other
// root, such as 3, is expected to land in no collection.
const std::vector<MusicFolder> kFolders = {{1, "/music", ""}, {2, "/music/wy", "wy"}};

// Renders each song of a page as "artist - title" of its best file, keeping page order, so
// expectations can be written as plain strings.
std::vector<std::string> Titles(const SearchPage& page) {
  std::vector<std::string> titles;
  for (const Song* song : page.songs) {
    titles.push_back(std::string(song->BestFile().artist()) + " - " + std::string(song->BestFile().title()));
  }
  return titles;
}

// Each case pairs a raw name with the exact folded form the search compares against.
TEST(FoldTest, FoldsWhatAListenerCallsTheSameName) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"張學友", "张学友"},
      {"张学友", "张学友"},
      {"周杰倫 - 夜曲", "周杰伦 夜曲"},
      {"ＡＢＣ　１２３", "abc 123"},  // full-width letters, digits and blank
      {"ﾊﾟﾝ", "ぱん"},                // half-width katakana, their mark joined, as hiragana
      {"キャリーぱみゅぱみゅ", "きゃりーぱみゅぱみゅ"},
      {"がぎぐ ガギグ ヴ", "がぎぐ がぎぐ ゔ"},  // kana keep their marks
      {"  Beyoncé\tKNOWLES  ", "beyonce knowles"},
      {"Björk Motörhead Sigur Rós Édith Piaf", "bjork motorhead sigur ros edith piaf"},
      {"Mo\u0308tley Cru\u0308e", "motley crue"},  // decomposed marks go too
      {"Mötley Crüe", "motley crue"},
      {"STRASSE Straße ẞ", "strasse strasse ss"},
      {"Ø ø Łódź đ Æ æ Œ œ Þ ı ħ ŧ ð", "o o lodz d ae ae oe oe th i h t d"},
      {"Ἀθῆναι Σίσυφος", "αθηναι σισυφοσ"},        // Greek: marks off, final sigma plain
      {"Чайковский Ёлка", "чаиковскии елка"},      // Cyrillic: й and ё lose their marks
      {"नमस्ते", "नमस्ते"},                            // marks that are part of the letter stay
      {"한국어 \u1112\u1161\u11AB", "한국어 한"},  // decomposed Hangul joins up
      {"Don't Don’t Don`t Don´t Donʼt", "dont dont dont dont dont"},
      {"AC/DC", "acdc"},
      {"Back in Black – 2003 — Remaster", "back in black 2003 remaster"},
      {"\"Quoted\" «guillemets» „low“ 「括弧」", "quoted guillemets low 括弧"},
      {"Oops!... (I Did It) [Live] {x} & + ? , ; : . ~ | \\ * # @ %", "oops i did it live x"},
      {"under_score a−b", "under score ab"},
      {"zero\u200Bwidth\u200D joiner\uFEFF \u200Ebidi\u202E \u00ADsoft", "zerowidth joiner bidi soft"},
      {"ﬁne ½ ①", "fine 1⁄2 1"},  // compatibility forms
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"line\nbreak\x01 ctrl", "line break ctrl"},
      {"$ 5 < 6", "$ 5 < 6"},  // other symbols stay
      {"", ""},
      {" - ", ""},
  };
  // Streaming the input shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
}

TEST(KeywordTest, WordsAreFoldedDeduplicatedAndBounded) {
  using W = KeywordWord;
  // Judging by the cases, all-digit words get kNumber, other Latin or digit words get kWordStart,
  // and CJK, kana and Hangul words get kAnywhere.
  constexpr WordRule kNumber = WordRule::kNumber, kStart = WordRule::kWordStart, kAny = WordRule::kAnywhere;
  std::string twenty;
  // Twenty distinct words "aaa bbb … ttt"; the expectation keeps only the first sixteen, in order.
  for (char c = 'a'; c < 'a' + 20; ++c) twenty += std::string(3, c) + " ";
  std::vector<W> sixteen;
  for (char c = 'a'; c < 'a' + 16; ++c) sixteen.push_back({std::string(3, c), kStart});
  std::string repeated;
  // 1300 copies come to 6500 characters, yet they are expected to collapse to one word, so
  // duplicates are dropped before any bound bites.
  for (int i = 0; i < 1300; ++i) repeated += "Song ";
  // A single 300-character word is expected to be cut to its first 256 characters.
  const std::string longWord(300, 'x');
  // Three 100-character words make 302 characters with the blanks; only the first two are expected
  // to survive.
  const std::string wideWord =
      std::string(100, 'y') + " " + std::string(100, 'z') + " " + std::string(100, 'w');
  struct Case {
    std::string keyword;
    std::vector<W> words;
  } cases[] = {
      {"Goldberg 2", {{"goldberg", kStart}, {"2", kNumber}}},
      {"夜曲 きゃりー 2pac 한국", {{"夜曲", kAny}, {"きゃりー", kAny}, {"2pac", kStart}, {"한국", kAny}}},
      {"love LOVE Love", {{"love", kStart}}},
      {"love lovely", {{"lovely", kStart}}},                  // a word that starts "lovely" starts "love"
      {"ove lovely", {{"ove", kStart}, {"lovely", kStart}}},  // "ove" does not start a word there
      {"花 花开 开", {{"花开", kAny}}},                       // found anywhere: held in the longer word
      {"42 x42", {{"42", kNumber}, {"x42", kStart}}},         // "x420" holds x42 but no whole 42
      {"42 x42y", {{"x42y", kStart}}},
      {"2pac pac", {{"2pac", kStart}}},
      {"don't dont", {{"dont", kStart}}},
      {repeated, {{"song", kStart}}},
      {twenty, sixteen},
      {longWord, {{std::string(256, 'x'), kStart}}},
      {wideWord, {{std::string(100, 'y'), kStart}, {std::string(100, 'z'), kStart}}},
      {"  !?  ", {}},
      {"", {}},
  };
  // The message is cut to 40 characters because some keywords run to thousands.
  for (const Case& c : cases) EXPECT_EQ(ParseKeyword(c.keyword).words, c.words) << c.keyword.substr(0, 40);
  // The curly apostrophe is dropped and the double blank collapses to one in the folded keyword.
  EXPECT_EQ(ParseKeyword("Don’t  Know Why").folded, "dont know why");
}

TEST(SongTableTest, FilesOfOneRecordingAreOneSongWithTheBestFilePerTier) {
  const auto files = Files({
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 128},
      {1, "王菲", "紅豆", "唱遊", 3, AudioFormat::kMp3, 192},   // traditional spelling, better standard
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 320},   // high
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kFlac, 900},  // lossless
      {1, "王菲", "红豆", "唱游", 3, AudioFormat::kAac, 256},   // high too, lower bitrate
      {2, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 128},   // another collection: another song
      {3, "王菲", "红豆", "唱游", 3, AudioFormat::kMp3, 128},   // a folder that is not served
  });
  // Rows 1–5 share root 1 and fold to the same names, since traditional 紅豆/唱遊 fold to the
  // simplified forms.
  const auto table = SongTable::Build(files, kFolders);
  // Two songs are expected: rows 1–5 in root 1 and row 6 in root 2. Row 7's root 3 is not in
  // kFolders, so it yields none.
  ASSERT_EQ(table->songs().size(), 2u);
  ASSERT_EQ(table->CollectionFor("").songs.size(), 1u);
  // A collection holds indexes into songs(), not song objects.
  const Song& song = table->songs()[table->CollectionFor("").songs[0]];
  // originals has one slot per tier. The expectations show slot 0 holds the standard tier, slot 1
  // the high tier and slot 2 lossless.
  ASSERT_TRUE(song.originals[0] && song.originals[1] && song.originals[2]);
  // Among the standard MP3s at 128 and 192 kbps, the higher bitrate wins.
  EXPECT_EQ(song.originals[0]->bitrateKbps, 192);
  // Among the high-tier files, the 320 kbps MP3 beats the 256 kbps AAC.
  EXPECT_EQ(song.originals[1]->bitrateKbps, 320);
  EXPECT_EQ(song.originals[2]->format, AudioFormat::kFlac);
  EXPECT_EQ(song.BestTier(), Tier::kLossless);
  EXPECT_EQ(table->FindSong(song.id), &song);
  const Song& other = table->songs()[table->CollectionFor("wy").songs[0]];
  EXPECT_NE(song.id, other.id);
  // Ids are expected to stay below 10^18.
  EXPECT_LT(song.id, 1'000'000'000'000'000'000ULL);
  // File 4 is the FLAC row, the file kept for the lossless slot.
  EXPECT_EQ(table->FindFile(4), song.originals[2]);
  // File 7 lies under the unserved root 3, so lookup finds nothing.
  EXPECT_EQ(table->FindFile(7), nullptr);
  // Root 1's path "/music" joined with the relative path "红豆.flac".
  EXPECT_EQ(table->FullPath(*song.originals[2]), "/music/红豆.flac");

  // The same files give the same song numbers, whatever their order.
  std::vector<FilePtr> reversed(files.rbegin(), files.rend());
  // Rebuilding from reversed input must yield a song with the same id, so ids cannot depend on
  // input order.
  EXPECT_NE(SongTable::Build(reversed, kFolders)->FindSong(song.id), nullptr);
}

// The files (by index id) of each song of the main collection, and the song ids.
std::map<std::set<std::int64_t>, std::uint64_t> SongsOf(const SongTable& table) {
  // Keyed by each song's set of file ids, so two builds can be compared whatever order their songs
  // come in.
  std::map<std::set<std::int64_t>, std::uint64_t> songs;
  for (const std::uint32_t index : table.CollectionFor("").songs) {
    const Song& song = table.songs()[index];
    std::set<std::int64_t> ids;
    // Only the kept file per tier appears. The test rows keep at most one file per tier in each
    // recording, so these sets list every file of the song.
    for (const FilePtr& file : song.originals) {
      if (file) ids.insert(file->id);
    }
    songs[ids] = song.id;
  }
  return songs;
}

// Same as SongsOf with the ids dropped: just how files were grouped.
std::set<std::set<std::int64_t>> Groups(const SongTable& table) {
  std::set<std::set<std::int64_t>> groups;
  for (const auto& [files, id] : SongsOf(table)) groups.insert(files);
  return groups;
}

TEST(SongTableTest, OnlyFilesOfOneRecordingAreOneSong) {
  const std::vector<FileRow> rows = {
      // 1-3: one "Intro" on each of three albums.
      {1, "Eminem", "Intro", "Relapse", 1, AudioFormat::kMp3, 128},
      {1, "Eminem", "Intro", "Recovery", 1, AudioFormat::kMp3, 128},
      {1, "Eminem", "Intro", "Encore", 1, AudioFormat::kMp3, 128},
      // 4-5: a studio MP3 and a live FLAC of one title, 43 s apart.
      {1, "Eagles", "Hotel California", "Hotel California", 1, AudioFormat::kMp3, 320, 391'000},
      {1, "Eagles", "Hotel California", "Hotel California", 1, AudioFormat::kFlac, 900, 434'000},
      // 6-9: three files of one recording within 2 s of the shortest (6), and one 2.5 s off.
      {1, "A", "Song", "Album", 1, AudioFormat::kMp3, 128, 200'000},
      {1, "A", "Song", "Album", 1, AudioFormat::kFlac, 900, 201'900},
      {1, "A", "Song", "Album", 1, AudioFormat::kMp3, 320, 202'000},
      {1, "A", "Song", "Album", 1, AudioFormat::kMp3, 320, 202'500},
      // 10-11: no album: one folder is one album, two folders are two.
      {1, "B", "Untitled", "", 0, AudioFormat::kMp3, 128, 100'000, 0, "B"},
      {1, "B", "Untitled", "", 0, AudioFormat::kFlac, 900, 100'000, 0, "B"},
      {1, "B", "Untitled", "", 0, AudioFormat::kMp3, 128, 100'000, 0, "B/Other"},
      // 13-14: names that fold alike.
      {1, "Beyoncé", "Don't Stop", "Live", 1, AudioFormat::kMp3, 128},
      {1, "Beyonce\u200B", "Dont  Stop", "LIVE", 1, AudioFormat::kFlac, 900},
  };
  // Row 6 lasts 200,000 ms. Rows 7 (201,900) and 8 (202,000) are within 2,000 ms of it and join
  // it, while row 9 (202,500) is 2,500 off and stands alone. Row 12 is the copy in "B/Other",
  // apart from rows 10–11 in "B". Rows 13–14 fold to the same three names.
  const auto table = SongTable::Build(Files(rows), kFolders);
  const std::set<std::set<std::int64_t>> expected = {{1},       {2}, {3},      {4},  {5},
                                                     {6, 7, 8}, {9}, {10, 11}, {12}, {13, 14}};
  EXPECT_EQ(Groups(*table), expected);
}

TEST(SongTableTest, SongIdsStayWithTheirRecordingAndDifferForEachRecording) {
  // Row 1 (391 s) stands alone. Rows 2 (434,000 ms, FLAC) and 3 (434,500 ms, 128 kbps MP3) fall in
  // different tiers and make one song. Row 4 is another title. That makes three groups.
  const std::vector<FileRow> rows = {
      {1, "Eagles", "Hotel California", "Hotel California", 1, AudioFormat::kMp3, 320, 391'000},
      {1, "Eagles", "Hotel California", "Hotel California", 1, AudioFormat::kFlac, 900, 434'000},
      {1, "Eagles", "Hotel California", "Hotel California", 1, AudioFormat::kMp3, 128, 434'500},
      {1, "Eagles", "New Kid in Town", "Hotel California", 2, AudioFormat::kMp3, 320, 304'000},
  };
  const auto files = Files(rows);
  const auto songs = SongsOf(*SongTable::Build(files, kFolders));
  ASSERT_EQ(songs.size(), 3u);
  std::set<std::uint64_t> ids;
  for (const auto& [group, id] : songs) ids.insert(id);
  // {1} and {2,3} have identical names but are different recordings, so they must get distinct
  // ids.
  EXPECT_EQ(ids.size(), 3u);  // two recordings of the same names still differ

  // Built again (as after a restart), in another order, or with another song gone, the
  // songs keep their numbers.
  std::vector<FilePtr> reversed(files.rbegin(), files.rend());
  // Reversed input must give the same grouping and the same id for each group.
  EXPECT_EQ(SongsOf(*SongTable::Build(reversed, kFolders)), songs);
  // Dropping the last file removes "New Kid in Town". Every group that remains must keep its
  // earlier id.
  std::vector<FilePtr> fewer(files.begin(), files.end() - 1);
  const auto remaining = SongsOf(*SongTable::Build(fewer, kFolders));
  for (const auto& [group, id] : remaining) EXPECT_EQ(songs.at(group), id);
}

class SongSearchTest : public testing::Test {
 protected:
  // Eight rows under root 1 form the main collection, and one under root 2 forms "wy". Artists mix
  // traditional and simplified spellings and full-width letters.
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

  // Asks for up to 100 songs from the start, more than any match here, so the count of matches
  // must equal the songs returned.
  std::vector<std::string> Find(const char* keyword, const char* collection = "") {
    const SearchPage page = SearchSongs(*table_, collection, keyword, 0, 100);
    EXPECT_EQ(page.matchCount, page.songs.size());
    return Titles(page);
  }
};

// Each case lists the exact result order, so ranking is checked along with membership.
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

// Names as a real collection has them, to search the way listeners type.
class NameMatchingTest : public testing::Test {
 protected:
  std::shared_ptr<const SongTable> table_ = SongTable::Build(
      Files({
          {1, "J.S. Bach", "Goldberg Variations: Variation 2", "Goldberg Variations", 3, AudioFormat::kFlac,
           900},
          {1, "J.S. Bach", "Goldberg Variations: Variation 12", "Goldberg Variations", 13, AudioFormat::kFlac,
           900},
          {1, "J.S. Bach", "Goldberg Variations: Variation 20", "Goldberg Variations", 21, AudioFormat::kFlac,
           900},
          {1, "J.S. Bach", "Goldberg Variations: Variation 25", "Goldberg Variations", 26, AudioFormat::kFlac,
           900},
          {1, "Norah Jones", "Don't Know Why", "Come Away with Me", 1, AudioFormat::kMp3, 128},
          {1, "AC/DC", "Back in Black - 2003 Remaster", "Back in Black", 6, AudioFormat::kMp3, 128},
          {1, "Björk", "Hyperballad", "Post", 4, AudioFormat::kMp3, 128},
          {1, "Motörhead", "Ace of Spades", "Ace of Spades", 1, AudioFormat::kMp3, 128},
          {1, "Sigur Rós", "Hoppípolla", "Takk...", 3, AudioFormat::kMp3, 128},
          {1, "Édith Piaf", "La Vie en rose", "", 1, AudioFormat::kMp3, 128},
          {1, "Beyoncé", "Halo", "I Am... Sasha Fierce", 2, AudioFormat::kMp3, 128},
          {1, "きゃりーぱみゅぱみゅ", "つけまつける", "ぱみゅぱみゅレボリューション", 2, AudioFormat::kMp3,
           128},
          {1, "The Killers", "Mr. Brightside", "Hot Fuss", 2, AudioFormat::kMp3, 128},
      }),
      kFolders);

  // Unlike the other fixture, this Find does not check matchCount; only the found titles are
  // compared.
  std::vector<std::string> Find(const char* keyword) {
    return Titles(SearchSongs(*table_, "", keyword, 0, 100));
  }
};

// Each case tests one rule of how a folded word may match a folded name.
TEST_F(NameMatchingTest, WordsMatchByTheirRules) {
  struct Case {
    const char* keyword;
    std::vector<std::string> found;
  } cases[] = {
      {"goldberg 2", {"J.S. Bach - Goldberg Variations: Variation 2"}},  // a whole number only
      {"variation 12", {"J.S. Bach - Goldberg Variations: Variation 12"}},
      {"dont know why", {"Norah Jones - Don't Know Why"}},
      {"don’t know why", {"Norah Jones - Don't Know Why"}},
      {"DON'T", {"Norah Jones - Don't Know Why"}},
      {"acdc", {"AC/DC - Back in Black - 2003 Remaster"}},
      {"back in black – 2003", {"AC/DC - Back in Black - 2003 Remaster"}},
      {"bjork", {"Björk - Hyperballad"}},
      {"björk", {"Björk - Hyperballad"}},
      {"motorhead", {"Motörhead - Ace of Spades"}},
      {"sigur ros", {"Sigur Rós - Hoppípolla"}},
      {"edith piaf", {"Édith Piaf - La Vie en rose"}},
      {"beyonce", {"Beyoncé - Halo"}},
      {"キャリー", {"きゃりーぱみゅぱみゅ - つけまつける"}},  // katakana find hiragana
      {"ぱみゅ", {"きゃりーぱみゅぱみゅ - つけまつける"}},    // kana anywhere in a word
      {"brig", {"The Killers - Mr. Brightside"}},             // the start of a word
      {"rightside", {}},                                      // but not its middle
      {"ace", {"Motörhead - Ace of Spades"}},                 // not "Place"
      {"a",  // words that start with it only: not "Halo", "Black", "Jones" or "Piaf"
       {"Motörhead - Ace of Spades", "AC/DC - Back in Black - 2003 Remaster", "Beyoncé - Halo",
        "Norah Jones - Don't Know Why"}},
      {"2003", {"AC/DC - Back in Black - 2003 Remaster"}},
      {"200", {}},
      {"mr brightside", {"The Killers - Mr. Brightside"}},
  };
  // The keyword is printed on failure to show which case broke.
  for (const Case& c : cases) EXPECT_EQ(Find(c.keyword), c.found) << c.keyword;
}

// "love" hits each row a different way: whole title, title word, artist word, album word, or only
// as the start of "lovely". Sam's "Glove" title does not count, because "love" is not at a word
// start there.
TEST(SongRankTest, ExactTitlesThenWholeWordsThenPrefixesThenByField) {
  const auto table = SongTable::Build(Files({
                                          {1, "Zed", "Lovely Day", "Z", 1, AudioFormat::kMp3, 128},
                                          {1, "Yan", "My Lovely", "Y", 1, AudioFormat::kMp3, 128},
                                          {1, "Xia", "Song", "Love Songs", 1, AudioFormat::kMp3, 128},
                                          {1, "Love Inc", "Other", "W", 1, AudioFormat::kMp3, 128},
                                          {1, "Vic", "Crazy Love", "V", 1, AudioFormat::kMp3, 128},
                                          {1, "Uma", "Love Me Do", "U", 1, AudioFormat::kMp3, 128},
                                          {1, "Tom", "Love", "T", 1, AudioFormat::kMp3, 128},
                                          {1, "Sam", "Glove", "Love", 1, AudioFormat::kMp3, 128},
                                          {1, "Ann", "Love", "S", 1, AudioFormat::kMp3, 128},
                                      }),
                                      kFolders);
  // Sam and Xia both match through the album, so collection order by folded artist puts "sam"
  // before "xia".
  const std::vector<std::string> expected = {
      "Ann - Love",       "Tom - Love",  // the exact title, in collection order
      "Uma - Love Me Do",                // whole word: the title starts with it
      "Vic - Crazy Love",                // in the title
      "Love Inc - Other",                // in the artist
      "Sam - Glove",      "Xia - Song",  // in the album
      "Zed - Lovely Day",                // only a prefix: the title starts with it
      "Yan - My Lovely",                 // in the title
  };
  // A count of 100 is more than the nine matches, so this is the full ranked order.
  const SearchPage all = SearchSongs(*table, "", "love", 0, 100);
  EXPECT_EQ(Titles(all), expected);
  // Any page is the same slice of that order, however many ranks it spans.
  for (std::size_t first = 0; first <= expected.size(); ++first) {
    for (std::size_t count = 1; count <= 3; ++count) {
      const SearchPage page = SearchSongs(*table, "", "love", first, count);
      EXPECT_EQ(page.matchCount, expected.size());
      // The end is clamped, so a page near the end is shorter. For example, first 8 with count 3
      // gives one title.
      const std::vector<std::string> slice(
          expected.begin() + static_cast<std::ptrdiff_t>(first),
          expected.begin() + static_cast<std::ptrdiff_t>(std::min(first + count, expected.size())));
      // Printing first and count pins down which page differed.
      EXPECT_EQ(Titles(page), slice) << first << " " << count;
    }
  }
}

TEST(SongRankTest, CollectionOrderIsByFoldedArtistAlbumDiscAndTrack) {
  const auto table = SongTable::Build(
      Files({
          {1, "The Beatles", "Glass Onion", "White Album", 3, AudioFormat::kMp3, 128, 140'000, 2},
          {1, "The Beatles", "Dear Prudence", "White Album", 2, AudioFormat::kMp3, 128, 230'000, 1},
          {1, "The Beatles", "Back in the U.S.S.R.", "White Album", 1, AudioFormat::kMp3, 128, 160'000, 1},
          {1, "The Beatles", "Birthday", "White Album", 1, AudioFormat::kMp3, 128, 160'000, 2},
          {1, "Muse", "Uprising", "The Resistance", 1, AudioFormat::kMp3, 128},
          {1, "Mo\u0308tley Cru\u0308e", "Kickstart My Heart", "Dr. Feelgood", 5, AudioFormat::kMp3, 128},
          {1, "Metallica", "One", "...And Justice for All", 4, AudioFormat::kMp3, 128},
          {1, "Mötley Crüe", "Dr. Feelgood", "Dr. Feelgood", 1, AudioFormat::kMp3, 128},
          {1, "Madonna", "Vogue", "I'm Breathless", 12, AudioFormat::kMp3, 128},
      }),
      kFolders);
  // "The Beatles" sorts under "t", after "muse". Both Mötley Crüe spellings fold to the same
  // artist and album with disc 0, so track 1 comes before track 5.
  const std::vector<std::string> expected = {
      "Madonna - Vogue",
      "Metallica - One",
      "Mötley Crüe - Dr. Feelgood",  // sorted as "motley crue", decomposed or not
      "Mo\u0308tley Cru\u0308e - Kickstart My Heart",
      "Muse - Uprising",
      "The Beatles - Back in the U.S.S.R.",  // disc 1 track 1
      "The Beatles - Dear Prudence",         // disc 1 track 2
      "The Beatles - Birthday",              // disc 2 track 1
      "The Beatles - Glass Onion",           // disc 2 track 3
  };
  // An empty keyword returns the whole collection in collection order.
  EXPECT_EQ(Titles(SearchSongs(*table, "", "", 0, 100)), expected);
  // Only the Beatles' album folds to hold both words, so the result is the last four songs in
  // their disc and track order.
  EXPECT_EQ(Titles(SearchSongs(*table, "", "white album", 0, 100)),
            std::vector<std::string>(expected.end() - 4, expected.end()));
}

// Whether the folded `text` holds `word` at a place that fits its rule, read directly.
bool HoldsByRule(std::string_view text, const KeywordWord& word) {
  // Every occurrence is tried, not just the first, because an early one may sit mid-word. In
  // "glove love", "love" first occurs at 1, which fails the word-start rule, and next at 6, which
  // fits. Stepping by one also finds overlapping occurrences.
  for (std::size_t at = text.find(word.text); at != std::string_view::npos;
       at = text.find(word.text, at + 1)) {
    if (FitsRule(text, at, word.text.size(), word.rule)) return true;
  }
  return false;
}

// Checks the search against a brute-force scan of every song's folded text with HoldsByRule.
TEST(SongSearchIndexTest, FindsExactlyTheSongsWhoseNamesHoldEveryWord) {
  // Names from pieces of every kind: Latin words and prefixes of each other, numbers,
  // Chinese, kana, Hangul, symbols and punctuation, glued and apart.
  const char* pieces[] = {"love", "lovely", "glove", "2",    "12",       "20",     "x2",
                          "2pac", "夜曲",   "夜",    "曲集", "きゃりー", "ぱみゅ", "한국어",
                          "$",    "AC/DC",  "Don't", "a",    "ab",       "ba",     "bab"};
  std::vector<FileRow> rows;
  std::vector<std::string> names;
  // The index formula makes 400 deterministic names that reuse pieces in many combinations.
  for (std::size_t i = 0; i < 400; ++i) {
    std::string artist, title, album;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto piece = [&](std::size_t salt) {
        return std::string(pieces[(i * 7 + k * 13 + salt) % std::size(pieces)]);
      };
      // When (i + k) % 3 is 0 the blank is left out, gluing pieces together. For i = 0 and k = 0,
      // the first piece runs straight into the second.
      title += piece(i / 3) + ((i + k) % 3 == 0 ? "" : " ");
      // Artists get two pieces, glued together for odd i.
      if (k < 2) artist += piece(i / 5 + 3) + (i % 2 ? "" : " ");
      // Albums get one piece.
      if (k < 1) album += piece(i / 11 + 5);
    }
    // All names are stored before any row is made, because a reallocating push_back can move the
    // strings and invalidate c_str() pointers taken earlier.
    names.push_back(artist);
    names.push_back(title);
    names.push_back(album);
  }
  for (std::size_t i = 0; i < 400; ++i)
    rows.push_back({1, names[i * 3].c_str(), names[i * 3 + 1].c_str(), names[i * 3 + 2].c_str(), 1,
                    AudioFormat::kMp3, 128});
  const auto table = SongTable::Build(Files(rows), kFolders);
  // Main-collection songs' folded text is held in one string, and starts gives offsets into it.
  // starts has one entry beyond the last song, so song k runs from starts[k] to starts[k + 1].
  const CollectionSongs& songs = table->CollectionFor("");
  // The keywords cover whole pieces, prefixes, mid-word fragments, numbers inside other numbers,
  // kana of the other script, Hangul fragments, and "zz", which matches nothing.
  const char* keywords[] = {
      "love",    "lov",  "lo",       "l",    "ove",    "glove lovely", "2",       "12",   "20 2", "x2",
      "2pac",    "pac",  "lovel",    "glov", "2pa",    "2pac lovely",  "dont ab", "夜曲", "夜",   "曲",
      "曲集 夜", "きゃ", "キャリー", "ゅ",   "한",     "국어",         "$",       "acdc", "ac",   "dc",
      "dont",    "a",    "ab",       "b",    "bab ab", "a 夜曲 2",     "zz"};
  for (const char* keyword : keywords) {
    const Keyword parsed = ParseKeyword(keyword);
    std::set<const Song*> expected;
    for (std::size_t k = 0; k < songs.songs.size(); ++k) {
      const std::string_view text =
          std::string_view(songs.text).substr(songs.starts[k], songs.starts[k + 1] - songs.starts[k]);
      // A song is expected only if every parsed word holds under its rule somewhere in that song's
      // text.
      if (std::all_of(parsed.words.begin(), parsed.words.end(),
                      [&](const KeywordWord& word) { return HoldsByRule(text, word); }))
        expected.insert(&table->songs()[songs.songs[k]]);
    }
    // A count of 1000 exceeds the 400 songs, so every match comes back on one page.
    const SearchPage page = SearchSongs(*table, "", keyword, 0, 1000);
    // The comparison uses sets because this test checks which songs match, not their rank.
    EXPECT_EQ(std::set<const Song*>(page.songs.begin(), page.songs.end()), expected) << keyword;
    EXPECT_EQ(page.matchCount, expected.size()) << keyword;
  }
}

TEST_F(SongSearchTest, SiteCollectionsAndPaging) {
  // Only the song under root 2 belongs to "wy".
  EXPECT_EQ(Find("夜曲", "wy"), std::vector<std::string>{"赵雷 - 夜曲"});
  // "kuwo" has no folder, so the three main-collection matches come back.
  EXPECT_EQ(Find("夜曲", "kuwo").size(), 3u);  // no collection of its own: the main one
  EXPECT_EQ(Find("", "wy").size(), 1u);

  const SearchPage all = SearchSongs(*table_, "", "", 0, 100);
  // Eight of the nine rows are under root 1.
  EXPECT_EQ(all.matchCount, 8u);
  std::vector<std::string> paged;
  // Pages start at 0, 3, 6 and 9, holding 3, 3, 2 and 0 songs. Joined together they must equal the
  // full listing, with no gaps or repeats.
  for (std::size_t first = 0; first < 10; first += 3) {
    const SearchPage page = SearchSongs(*table_, "", "", first, 3);
    EXPECT_EQ(page.matchCount, 8u);
    for (const std::string& title : Titles(page)) paged.push_back(title);
  }
  EXPECT_EQ(paged, Titles(all));
  // Skipping the first match leaves the second-ranked one: a title that starts with 夜曲, after the
  // exact title.
  const SearchPage ranked = SearchSongs(*table_, "", "夜曲", 1, 1);
  EXPECT_EQ(ranked.matchCount, 3u);
  EXPECT_EQ(Titles(ranked), std::vector<std::string>{"陈奕迅 - 夜曲 (Live)"});
  // A start far past the last match gives an empty page rather than failing.
  EXPECT_TRUE(SearchSongs(*table_, "", "", 1'000'000, 10).songs.empty());
}

}  // namespace
}  // namespace catalog
