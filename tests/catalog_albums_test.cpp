// What the collection knows beyond names, from real tagged files: the tags read in the
// scan's one pass, the folder's cover and .lrc, the first-seen time kept across restarts
// and moves, albums grouped with compilations and discs, artists, genres, stable ids, the
// album lists and the lyrics of a song.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "catalog/library/music_library.h"
#include "catalog/scan/tag_reader.h"
#include "catalog/search/album_table.h"
#include "catalog/search/song_lyrics.h"
#include "support/audio_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorel::test::AudioKind;
using vorel::test::AudioKindExtension;
using vorel::test::AudioRecipe;
using vorel::test::MakeAudioFile;
using vorel::test::TempDir;

// A one-second recipe with the basic tags; disc 0 is the default.
AudioRecipe Recipe(AudioKind kind, const std::string& artist, const std::string& title,
                   const std::string& album, int track = 1, int disc = 0) {
  AudioRecipe recipe;
  recipe.kind = kind;
  recipe.seconds = 1.0;
  recipe.tags.artist = artist;
  recipe.tags.title = title;
  recipe.tags.album = album;
  recipe.tags.track = track;
  recipe.tags.disc = disc;
  return recipe;
}

// The parent folders are created first; an ASSERT inside this helper ends only the helper, not the
// test that calls it.
void Make(const fs::path& file, const AudioRecipe& recipe) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(MakeAudioFile(file, recipe)) << file;
}

// Binary mode writes the bytes exactly as given, with \r\n left unchanged.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A library over one music folder with its index in `state`, scanned once.
struct Library {
  // started is true only if Start succeeds and the first scan finishes within two minutes; the
  // callback ignores the text it is passed.
  Library(const std::string& music, const std::string& state)
      : library(Settings(music, state), [](const std::string&) {}) {
    std::string error;
    started = library.Start(error) && library.WaitForScans(1, std::chrono::minutes(2));
  }
  static catalog::LibrarySettings Settings(const std::string& music, const std::string& state) {
    catalog::LibrarySettings settings;
    settings.musicDirs = {music};
    settings.indexFile = state + "/index.sqlite";
    // With watching off, a change on disk is picked up by an explicit Rescan, as the move test
    // does.
    settings.watch = false;
    return settings;
  }
  // The best file of the song whose path is `path`; null when none.
  catalog::FilePtr File(std::string_view path) const {
    for (const catalog::Song& song : library.Snapshot()->songs()) {
      // The first song whose best file has this relative path wins; its pointer is taken from
      // originals at the best tier's index.
      if (song.BestFile().relativePath() == path) return song.originals[catalog::TierIndex(song.BestTier())];
    }
    return nullptr;
  }
  catalog::MusicLibrary library;
  bool started = false;
};

TEST(CollectionTags, TheScanReadsYearGenresFlagLyricsAndPictureInOnePass) {
  TempDir dir("vorel-collection-tags");
  // The test needs a real picture to embed, so an empty one stops it.
  const std::string jpeg = vorel::test::MakePicture(64, 48, "jpg");
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    AudioKind kind;
    bool picture;  // the fixture embeds pictures in MP3 and FLAC
  };
  // Each of the four formats carries the same tags, and ReadTrackFile must give them all back from
  // one read.
  for (const Case& c : {Case{AudioKind::kMp3, true}, Case{AudioKind::kFlac, true},
                        Case{AudioKind::kVorbis, false}, Case{AudioKind::kAac, false}}) {
    AudioRecipe recipe = Recipe(c.kind, "Artist", "Song", "Album", 3, 2);
    recipe.albumArtist = "Album Artist";
    recipe.year = 1994;
    recipe.genres = {"Rock", "Jazz"};
    recipe.compilation = true;
    recipe.lyrics = "first line\r\nsecond line";
    if (c.picture) recipe.picture = jpeg;
    const fs::path file = fs::path(dir.path()) / ("song." + std::string(AudioKindExtension(c.kind)));
    Make(file, recipe);
    const catalog::ReadResult read = catalog::ReadTrackFile(file.string(), file.filename().string());
    SCOPED_TRACE(file.filename().string());
    // detail explains the skip in the failure message.
    ASSERT_EQ(read.skip, catalog::SkipReason::kNone) << read.detail;
    EXPECT_EQ(read.track.albumArtist, "Album Artist");
    EXPECT_EQ(read.track.year, 1994);
    EXPECT_EQ(read.track.genre, "Rock; Jazz");
    EXPECT_TRUE(read.track.compilation);
    // Line ends in the lyrics come back as \n, not \r\n.
    EXPECT_EQ(read.track.lyrics, "first line\nsecond line");
    EXPECT_EQ(read.track.hasPicture, c.picture);
    EXPECT_EQ(read.track.discNumber, 2);
    EXPECT_EQ(read.track.trackNumber, 3);
  }
  // Nothing of the kind: nothing claimed.
  const fs::path plain = fs::path(dir.path()) / "plain.mp3";
  Make(plain, Recipe(AudioKind::kMp3, "A", "B", "C"));
  const catalog::ReadResult read = catalog::ReadTrackFile(plain.string(), "plain.mp3");
  // A missing year reads as 0.
  EXPECT_EQ(read.track.year, 0);
  EXPECT_EQ(read.track.genre, "");
  EXPECT_FALSE(read.track.compilation);
  EXPECT_FALSE(read.track.hasPicture);
  EXPECT_EQ(read.track.lyrics, "");
}

TEST(CollectionIndex, KeepsWhatWasReadCoversLrcAndFirstSeenAcrossRestartsAndMoves) {
  TempDir music("vorel-collection-music");
  TempDir state("vorel-collection-state");
  const fs::path root(music.path());
  AudioRecipe recipe = Recipe(AudioKind::kMp3, "Artist", "Song", "Album");
  recipe.year = 2001;
  recipe.genres = {"Pop"};
  recipe.lyrics = "la la";
  Make(root / "Album" / "01 Song.mp3", recipe);
  Make(root / "Album" / "02 Other.mp3", Recipe(AudioKind::kMp3, "Artist", "Other", "Album", 2));
  // The cover is found by its file name, capital extension included; its bytes are not an image.
  WriteText(root / "Album" / "Folder.PNG", "not read by the scan");
  // Has the same stem as 01 Song.mp3, so only that song is expected to have hasLrc.
  WriteText(root / "Album" / "01 Song.lrc", "[00:01.00]la");

  // Carried from the first library to the second to compare the first-seen time.
  std::int64_t created = 0;
  {
    // The scope closes the first library before the second opens the same index file.
    Library first(music.path(), state.path());
    ASSERT_TRUE(first.started);
    const catalog::FilePtr song = first.File("Album/01 Song.mp3");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->coverFile(), "Folder.PNG");
    EXPECT_TRUE(song->hasLrc);
    EXPECT_FALSE(first.File("Album/02 Other.mp3")->hasLrc);
    created = song->createdNs;
    EXPECT_GT(created, 0);
  }
  {
    Library again(music.path(), state.path());  // the same index, restarted
    ASSERT_TRUE(again.started);
    const catalog::FilePtr song = again.File("Album/01 Song.mp3");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->createdNs, created);
    EXPECT_EQ(song->year, 2001);
    EXPECT_EQ(song->genre(), "Pop");
    EXPECT_EQ(song->lyrics(), "la la");
    EXPECT_EQ(song->coverFile(), "Folder.PNG");
    EXPECT_TRUE(song->hasLrc);

    // A file read again after its tags changed keeps its first-seen time.
    const std::int64_t otherCreated = again.File("Album/02 Other.mp3")->createdNs;
    AudioRecipe retagged = Recipe(AudioKind::kMp3, "Artist", "Other", "Album", 2);
    retagged.year = 2020;
    // Rewriting the file under the same path changes its tags, so the rescan reads it again.
    Make(root / "Album" / "02 Other.mp3", retagged);

    // A cover that comes later, preferred to the folder picture; the file moved.
    WriteText(root / "Album" / "cover.jpg", "x");
    // A rename within the folder; the rescan is expected to match the moved file to its old entry,
    // as the unchanged createdNs shows below.
    fs::rename(root / "Album" / "01 Song.mp3", root / "Album" / "01 Renamed.mp3");
    again.library.Rescan();
    // The count is cumulative: the scan run by the constructor was the first, and this Rescan is
    // the second.
    ASSERT_TRUE(again.library.WaitForScans(2, std::chrono::minutes(1)));
    const catalog::FilePtr moved = again.File("Album/01 Renamed.mp3");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->createdNs, created);
    EXPECT_FALSE(moved->hasLrc);  // the .lrc names the old stem
    // cover.jpg now wins over Folder.PNG for both songs in the folder.
    EXPECT_EQ(moved->coverFile(), "cover.jpg");
    const catalog::FilePtr other = again.File("Album/02 Other.mp3");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->coverFile(), "cover.jpg");
    EXPECT_EQ(other->year, 2020);
    // The retag changed the year but left the first-seen time as it was.
    EXPECT_EQ(other->createdNs, otherCreated);
  }
}

TEST(Albums, GroupCompilationsDiscsAndArtistsWithStableIds) {
  TempDir music("vorel-albums-music");
  TempDir state("vorel-albums-state");
  const fs::path root(music.path());
  // A compilation by its flag, artists differing, no album artist.
  for (int i = 1; i <= 2; ++i) {
    AudioRecipe recipe =
        Recipe(AudioKind::kMp3, "Singer " + std::to_string(i), "Hit " + std::to_string(i), "Hits", i);
    recipe.compilation = true;
    recipe.year = 1999 + i;
    recipe.genres = {"Pop"};
    Make(root / "Hits" / (std::to_string(i) + ".mp3"), recipe);
  }
  // Several artists under one album artist.
  for (int i = 1; i <= 2; ++i) {
    AudioRecipe recipe =
        Recipe(AudioKind::kMp3, "DJ " + std::to_string(i), "Mix " + std::to_string(i), "Mixes", i);
    recipe.albumArtist = "Various Artists";
    recipe.genres = {"Dance", "Pop"};
    Make(root / "Mixes" / (std::to_string(i) + ".mp3"), recipe);
  }
  // Two discs in disc folders.
  struct Disc {
    int disc, track;
    const char* folder;
  };
  // The files are created out of order, disc 2 first, so the order D1T1, D1T2, D2T1 expected below
  // must come from the disc and track numbers.
  for (const Disc& d : {Disc{2, 1, "CD2"}, Disc{1, 2, "CD1"}, Disc{1, 1, "CD1"}}) {
    AudioRecipe recipe =
        Recipe(AudioKind::kFlac, "The Band", "D" + std::to_string(d.disc) + "T" + std::to_string(d.track),
               "Double", d.track, d.disc);
    recipe.year = 1980;
    recipe.genres = {"Rock"};
    // Each disc sits in its own folder, and the album's folder is expected to be their parent,
    // "The Band/Double".
    Make(root / "The Band" / "Double" / d.folder / (std::to_string(d.track) + ".flac"), recipe);
  }
  // One folder, one title, two artists, no flag: two albums.
  Make(root / "Loose" / "a.mp3", Recipe(AudioKind::kMp3, "A Tribe", "Song A", "Same"));
  // Same folder and album title as a.mp3 but a different artist; with no compilation flag and no
  // album artist, two albums are expected.
  Make(root / "Loose" / "b.mp3", Recipe(AudioKind::kMp3, "Zed", "Song B", "Same"));

  std::vector<std::string> albumIds, artistIds;
  // Two runs on one index: the ids found in the first run must come back unchanged in the second.
  for (int start = 0; start < 2; ++start) {
    Library library(music.path(), state.path());
    ASSERT_TRUE(library.started);
    const std::shared_ptr<const catalog::AlbumTable> table = library.library.Albums();
    ASSERT_TRUE(table);
    const auto& songs = table->songTable().songs();
    std::map<std::string, const catalog::AlbumEntry*> byName;
    // The key is name plus artist because two albums share the name "Same".
    for (const catalog::AlbumEntry& album : table->albums()) byName[album.name + "|" + album.artist] = &album;
    // Five albums: Hits, Mixes, Double and the two named Same.
    ASSERT_EQ(table->albums().size(), 5u);
    // The flagged compilation has no album artist but is expected under "Various Artists", the
    // same artist as Mixes.
    const catalog::AlbumEntry* hits = byName["Hits|Various Artists"];
    const catalog::AlbumEntry* mixes = byName["Mixes|Various Artists"];
    const catalog::AlbumEntry* dbl = byName["Double|The Band"];
    ASSERT_TRUE(hits && mixes && dbl && byName["Same|A Tribe"] && byName["Same|Zed"]);
    EXPECT_EQ(hits->songs.size(), 2u);
    EXPECT_TRUE(hits->compilation);
    EXPECT_EQ(hits->year, 2000);
    EXPECT_EQ(mixes->songs.size(), 2u);
    EXPECT_EQ(hits->artistId, mixes->artistId);  // one "Various Artists"
    std::vector<std::string> order;
    // songs holds indexes into songTable().songs().
    for (const std::uint32_t song : dbl->songs) order.emplace_back(songs[song].BestFile().title());
    EXPECT_EQ(order, (std::vector<std::string>{"D1T1", "D1T2", "D2T1"}));
    EXPECT_EQ(dbl->folder, "The Band/Double");
    // The album is found from a song index, from a song id and from its own id.
    EXPECT_EQ(table->AlbumOfSong(dbl->songs[0]), dbl);
    EXPECT_EQ(table->AlbumOfSongId(songs[dbl->songs[2]].id), dbl);
    EXPECT_EQ(table->FindAlbum(dbl->id), dbl);
    EXPECT_EQ(dbl->id.size(), 19u);
    EXPECT_TRUE(dbl->id.starts_with("al-"));

    // Artists by sort name, articles left out.
    std::vector<std::string> names, letters;
    for (const catalog::ArtistEntry& artist : table->artists()) {
      names.push_back(artist.name);
      letters.push_back(artist.index);
      EXPECT_EQ(table->FindArtist(artist.id), &artist);
    }
    // A leading "The" or "A" is ignored for sorting, so The Band sorts as Band and A Tribe as
    // Tribe, which gives the letters B, T, V and Z.
    EXPECT_EQ(names, (std::vector<std::string>{"The Band", "A Tribe", "Various Artists", "Zed"}));
    EXPECT_EQ(letters, (std::vector<std::string>{"B", "T", "V", "Z"}));
    // Index 2 is Various Artists, which holds both Hits and Mixes.
    EXPECT_EQ(table->artists()[2].albums.size(), 2u);

    // Genres with their songs and albums.
    std::vector<std::string> genres;
    for (const catalog::GenreEntry& genre : table->genres())
      genres.push_back(genre.name + " " + std::to_string(genre.songs.size()) + "/" +
                       std::to_string(genre.albums.size()));
    // Genres come sorted by name: Pop covers the 2 Hits songs and the 2 Mixes songs in 2 albums,
    // Rock the 3 Double songs, and Dance the 2 Mixes songs.
    EXPECT_EQ(genres, (std::vector<std::string>{"Dance 2/1", "Pop 4/2", "Rock 3/1"}));
    // The genre name matches regardless of case; the 1 leaves out one of the three Rock songs, so
    // 2 remain.
    EXPECT_EQ(table->SongsByGenre("ROCK", 1, 10).size(), 2u);
    EXPECT_TRUE(table->SongsByGenre("Blues", 0, 10).empty());

    // Album lists.
    const auto names_of = [](const std::vector<const catalog::AlbumEntry*>& albums) {
      std::vector<std::string> out;
      for (const catalog::AlbumEntry* album : albums) out.push_back(album->name);
      return out;
    };
    catalog::AlbumQuery query;
    query.count = 3;
    // With the default order the first three are Double, Hits and Mixes; offset 3 leaves the two
    // named Same.
    EXPECT_EQ(names_of(table->AlbumList(query)), (std::vector<std::string>{"Double", "Hits", "Mixes"}));
    query.offset = 3;
    EXPECT_EQ(table->AlbumList(query).size(), 2u);
    const auto ask = [](catalog::AlbumOrder order, std::size_t count, int from = 0, int to = 0,
                        std::string genre = "") {
      catalog::AlbumQuery asked;
      asked.order = order;
      asked.count = count;
      asked.fromYear = from;
      asked.toYear = to;
      asked.genre = std::move(genre);
      return asked;
    };
    // From 2005 down to 1975: the albums with no year drop out, and Hits (2000) is expected before
    // Double (1980).
    query = ask(catalog::AlbumOrder::kByYear, 10, 2005, 1975);
    EXPECT_EQ(names_of(table->AlbumList(query)), (std::vector<std::string>{"Hits", "Double"}));
    // Lower-case "pop" still matches Pop; Double (Rock) and the albums without genres drop out.
    query = ask(catalog::AlbumOrder::kByGenre, 10, 0, 0, "pop");
    EXPECT_EQ(names_of(table->AlbumList(query)), (std::vector<std::string>{"Hits", "Mixes"}));
    // With count 1 by artist the result is Double, since The Band sorts first as Band.
    query = ask(catalog::AlbumOrder::kByArtist, 1);
    EXPECT_EQ(names_of(table->AlbumList(query)), (std::vector<std::string>{"Double"}));
    query = ask(catalog::AlbumOrder::kNewest, 10);
    EXPECT_EQ(table->AlbumList(query).size(), 5u);
    const auto random = table->RandomAlbums(4, 7);
    // Four albums are asked for, and all four must be different.
    EXPECT_EQ(std::set<const catalog::AlbumEntry*>(random.begin(), random.end()).size(), 4u);
    catalog::SongFilter filter;
    filter.genre = "Pop";
    filter.fromYear = 2001;
    // Only Hit 2 (Pop, 2001) passes fromYear 2001: Hit 1 is from 2000, and the Mixes songs have no
    // year.
    const auto picked = table->RandomSongs(10, filter, 3);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]->BestFile().title(), "Hit 2");
    // Asking for more songs than exist gives exactly as many as there are.
    EXPECT_EQ(table->RandomSongs(100, {}, 5).size(), songs.size());

    std::vector<std::string> ids, artists;
    for (const catalog::AlbumEntry& album : table->albums()) ids.push_back(album.id);
    for (const catalog::ArtistEntry& artist : table->artists()) artists.push_back(artist.id);
    if (start == 0) {
      albumIds = ids;
      artistIds = artists;
    } else {
      EXPECT_EQ(ids, albumIds);  // the same after a restart
      EXPECT_EQ(artists, artistIds);
    }
  }
}

TEST(Lyrics, LrcTextGivesSyncedLinesAndPlainTextPlainLines) {
  struct Case {
    const char* text;
    bool synced;
    std::vector<catalog::LyricLine> lines;
  };
  // Times are in milliseconds and lines come out sorted by time: a line with two stamps appears
  // twice, [offset:+500] moves 1000 to 500, [01:02.5] is 62500, and a tag such as [ar:...] adds no
  // line; plain text keeps its inner empty line but not the trailing ones, each line with time -1.
  const Case cases[] = {
      {"[ar:Someone]\n[00:02.50]second\r\n[00:01.00]first\n", true, {{1000, "first"}, {2500, "second"}}},
      {"[00:01.00][00:03.00]again\n[00:02]middle",
       true,
       {{1000, "again"}, {2000, "middle"}, {3000, "again"}}},
      {"[offset:+500]\n[00:01.000]early", true, {{500, "early"}}},
      {"[01:02.5]long", true, {{62500, "long"}}},
      {"plain one\n\nplain two\n\n", false, {{-1, "plain one"}, {-1, ""}, {-1, "plain two"}}},
      {"[bad]text", false, {{-1, "[bad]text"}}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const catalog::SongLyrics lyrics = catalog::ParseLyrics(c.text);
    EXPECT_EQ(lyrics.synced, c.synced);
    EXPECT_EQ(lyrics.lines, c.lines);
  }
  // The [ar:] tag fills artist.
  EXPECT_EQ(catalog::ParseLyrics("[ar:Someone]\n[ti:Name]\n[00:01]x").artist, "Someone");
}

TEST(Lyrics, ASongHasItsLrcFileElseItsEmbeddedLyrics) {
  TempDir music("vorel-lyrics-music");
  TempDir state("vorel-lyrics-state");
  const fs::path root(music.path());
  AudioRecipe embedded = Recipe(AudioKind::kMp3, "Artist", "Embedded", "Album", 1);
  embedded.lyrics = "[00:05.00]from the tag";
  Make(root / "a.mp3", embedded);
  AudioRecipe both = Recipe(AudioKind::kMp3, "Artist", "Both", "Album", 2);
  both.lyrics = "from the tag";
  Make(root / "b.mp3", both);
  // The .LRC file, with its extension in capitals, is expected to win over the lyrics in b.mp3's
  // tag.
  WriteText(root / "b.LRC", "[00:01.00]from the file");
  Make(root / "c.mp3", Recipe(AudioKind::kMp3, "Artist", "None", "Album", 3));
  Library library(music.path(), state.path());
  ASSERT_TRUE(library.started);
  const auto snapshot = library.library.Snapshot();
  std::map<std::string, catalog::SongLyrics> byTitle;
  for (const catalog::Song& song : snapshot->songs())
    byTitle[std::string(song.BestFile().title())] = catalog::LyricsOfSong(*snapshot, song);
  EXPECT_EQ(byTitle["Embedded"].source, catalog::LyricsSource::kEmbedded);
  EXPECT_TRUE(byTitle["Embedded"].synced);
  EXPECT_EQ(byTitle["Embedded"].lines, (std::vector<catalog::LyricLine>{{5000, "from the tag"}}));
  EXPECT_EQ(byTitle["Both"].source, catalog::LyricsSource::kLrcFile);
  // PlainText of a synced source gives the line text without the time.
  EXPECT_EQ(byTitle["Both"].PlainText(), "from the file");
  // A song with neither an .lrc file nor tag lyrics reports kNone.
  EXPECT_EQ(byTitle["None"].source, catalog::LyricsSource::kNone);
}

}  // namespace
