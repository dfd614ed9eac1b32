// Cue sheets beside one-file album images: the sheet's text in every encoding rips use,
// read with libcue without a word on standard error; real images made of three tones,
// their tracks as records of their own with exact sample ranges; and the real service
// listing the tracks instead of the image, and the image again once its sheet goes, and
// serving each track as a FLAC cut of exactly its samples and as MP3s of exact length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/index/music_index.h"
#include "catalog/library/file_table.h"
#include "catalog/scan/cue_reader.h"
#include "catalog/scan/cue_sheet.h"
#include "catalog/scan/tag_reader.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/encode_text.h"
#include "support/result_page_rows.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;
using catalog::CueReading;
using catalog::CueSheet;
using catalog::SkipReason;

// The three tones of every image here: 1 s, 1.2 s and 0.8 s at 44.1 kHz, so that the
// tracks start on whole CD frames (00:00:00, 00:01:00, 00:02:15).
const std::vector<long> kToneSamples = {44100, 52920, 35280};
constexpr std::uint64_t kImageSamples = 132300;

// A sheet for an image named `file`, with a REM, a pregap and a track that has no
// performer or title of its own.
std::string Sheet(const std::string& file, const std::string& albumPerformer, const std::string& album,
                  const std::string& first, const std::string& second) {
  return "REM GENRE Pop\r\nREM DATE 2001\r\nPERFORMER \"" + albumPerformer + "\"\r\nTITLE \"" + album +
         "\"\r\nFILE \"" + file + "\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"" + first +
         "\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE \"" +
         second +
         "\"\r\n    INDEX 00 00:00:70\r\n    INDEX 01 00:01:00\r\n  TRACK 03 AUDIO\r\n    INDEX 01 "
         "00:02:15\r\n";
}

// Runs `work` with standard error caught; what was written there.
std::string StandardErrorOf(const std::function<void()>& work) {
  std::fflush(stderr);
  std::FILE* caught = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(caught), STDERR_FILENO);
  work();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::rewind(caught);
  std::string text;
  char buffer[512];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, caught)) text.append(buffer, got);
  std::fclose(caught);
  return text;
}

// Parses one sheet as UTF-8, UTF-8 with a mark, GBK and UTF-16 with a mark, and expects the same
// performer, titles, track numbers, file name and start frames from each.
TEST(CueSheetText, EveryEncodingOfRipsReadsAlike) {
  // The GBK case below uses plain "Motorhead", so the second title is only compared on its first
  // three characters.
  const std::string utf8 = Sheet("CDImage.flac", "王菲", "唱游", "红豆", "Motörhead");
  struct Case {
    std::string label;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"UTF-8", utf8},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8},
      {"GBK", EncodeText("GBK", Sheet("CDImage.flac", "王菲", "唱游", "红豆", "Motorhead"))},
      {"UTF-16 with its mark", "\xFF\xFE" + EncodeText("UTF-16LE", utf8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty encoding result would only exercise the empty-input path, so this makes sure the
    // conversion produced bytes first.
    ASSERT_FALSE(c.bytes.empty());
    const std::optional<CueSheet> sheet = catalog::ParseCueSheet(c.bytes);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->performer, "王菲");
    EXPECT_EQ(sheet->title, "唱游");
    ASSERT_EQ(sheet->tracks.size(), 3u);
    EXPECT_EQ(sheet->tracks[0].title, "红豆");
    EXPECT_EQ(sheet->tracks[0].performer, "Guest");
    EXPECT_EQ(sheet->tracks[1].title.substr(0, 3), "Mot");
    EXPECT_EQ(sheet->tracks[1].performer, "");  // the album's is the caller's to use
    // The parser leaves a missing title empty; the "Track 03" fallback comes later, when a sheet
    // is read against its image.
    EXPECT_EQ(sheet->tracks[2].title, "");
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sheet->tracks[i].number, static_cast<int>(i) + 1);
      EXPECT_EQ(sheet->tracks[i].file, "CDImage.flac");
    }
    // Start frames count CD frames of 1/75 s, so 00:01:00 gives 75 and 00:02:15 gives 2 × 75 + 15
    // = 165.
    EXPECT_EQ(sheet->tracks[0].startFrame, 0u);
    EXPECT_EQ(sheet->tracks[1].startFrame, 75u);  // INDEX 01, not the pregap's INDEX 00
    EXPECT_EQ(sheet->tracks[2].startFrame, 165u);
  }
  // CueSheetText turns Latin-1 bytes into UTF-8, so the accented letter comes back as UTF-8 text.
  EXPECT_EQ(catalog::CueSheetText(EncodeText("ISO-8859-1", "TITLE \"Sigur Rós\"")), "TITLE \"Sigur Rós\"");
}

// Each malformed sheet yields the tracks that can be read, or no sheet at all. Parsing all of them
// must write nothing to standard error, and sheet names are recognised by their extension.
TEST(CueSheetText, OddSheetsAreReadAsFarAsTheyGoAndLibcueSaysNothing) {
  // 120 tracks, track i starting at minute i; the parser is expected to keep only 99 of them.
  std::string hundredTwenty = "FILE \"long.wav\" WAVE\n";
  for (int i = 1; i <= 120; ++i) {
    hundredTwenty += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 " + std::to_string(i) + ":00:00\n";
  }
  struct Case {
    std::string label;
    std::string bytes;
    // Expected numbers of the tracks kept, in order; an empty list means ParseCueSheet must return
    // no sheet.
    std::vector<int> numbers;  // of the tracks read; empty: no sheet
    std::string firstTitle;
  };
  // Only the audio track of a data disc is kept, a track lacking INDEX 01 is dropped, and
  // out-of-range times make the whole sheet fail. In "bad times", 61 seconds and frame 75 lie past
  // 59 and 74.
  const std::vector<Case> cases = {
      {"unquoted",
       "TITLE Plain Album\nFILE plain image.flac WAVE\nTRACK 1 AUDIO\nTITLE Bare Title\nINDEX 1 0:0:0\n",
       {1},
       "Bare Title"},
      {"a data track",
       "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"Song\"\nINDEX "
       "01 01:00:00\n",
       {2},
       "Song"},
      {"no INDEX 01",
       "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
       {2},
       ""},
      {"a backslash before the closing quote",
       "FILE \"C:\\rip\\a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"AC\\DC\\\"\nINDEX 01 00:00:00\n",
       {1},
       "AC\\DC＼"},
      {"quotes and stray bytes",
       "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Say \"Hi\" \x01\"\nINDEX 01 00:00:00\n",
       {1},
       "Say 'Hi'"},
      {"bad times",
       "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:61:00\nTRACK 02 AUDIO\nINDEX 01 00:00:75\n",
       {},
       ""},
      {"garbage", "garbage !!! \"unterminated\n{ } ; TRACK\n", {}, ""},
      {"no file", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", {}, ""},
      {"empty", "", {}, ""},
      {"one hundred and twenty tracks", hundredTwenty, {}, ""},
  };
  // The whole loop runs inside the capture. A failing ASSERT only returns from the lambda, so
  // standard error is still restored before the check below.
  const std::string said = StandardErrorOf([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      const std::optional<CueSheet> sheet = catalog::ParseCueSheet(c.bytes);
      // Checked before the empty-numbers rule, because this case has an empty list yet must give a
      // sheet.
      if (c.label == "one hundred and twenty tracks") {
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->tracks.size(), 99u);  // what a CD holds
        continue;
      }
      if (c.numbers.empty()) {
        EXPECT_FALSE(sheet);
        continue;
      }
      ASSERT_TRUE(sheet);
      std::vector<int> numbers;
      for (const auto& track : sheet->tracks) numbers.push_back(track.number);
      EXPECT_EQ(numbers, c.numbers);
      EXPECT_EQ(sheet->tracks[0].title, c.firstTitle);
    }
  });
  EXPECT_EQ(said, "");
  // The extension is matched without regard to case; a bare ".cue" with no stem is rejected, and
  // so is "cue" as a stem.
  EXPECT_TRUE(catalog::IsCueSheetName("A/Album.CUE"));
  EXPECT_FALSE(catalog::IsCueSheetName("A/.cue"));
  EXPECT_FALSE(catalog::IsCueSheetName("cue.flac"));
}

// Creates the parent folders and truncates. Binary mode keeps CRLF endings and encoded bytes
// exactly as given.
void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Each image kind gets a sheet, and every track comes back as an exact sample range of that image,
// carrying the sheet's tags. A sheet may name the image with a different extension or in a
// different case.
TEST(CueSheetReading, EachTrackIsARangeOfItsImage) {
  TempDir dir("vorel-cue-read");
  const fs::path root = dir.path();
  struct Case {
    std::string label;
    AudioKind kind;
    std::string image;  // its name on disk
    std::string named;  // what the sheet's FILE says
    std::string sheet;  // the sheet's bytes, with NAMED standing for `named`
  };
  const std::string utf8 = Sheet("NAMED", "王菲", "唱游", "红豆", "Second Song");
  const std::string gbk = EncodeText("GBK", Sheet("NAMED", "王菲", "唱游", "红豆", "Second Song"));
  const std::vector<Case> cases = {
      {"FLAC, UTF-8", AudioKind::kFlac, "image.flac", "image.flac", utf8},
      {"FLAC, GBK, a sheet written for the WAV", AudioKind::kFlac, "CDImage.flac", "CDImage.wav", gbk},
      {"WAV", AudioKind::kWav, "image.wav", "image.wav", utf8},
      {"WavPack", AudioKind::kWavPack, "image.wv", "image.wv", gbk},
      {"AIFF, named in another case", AudioKind::kAiff, "Image.AIFF", "image.aiff", utf8},
  };
  // Each case gets its own folder (album0, album1, …), so no sheet can find another case's image.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = "album" + std::to_string(index++) + "/";
    fs::create_directories(root / folder);
    ASSERT_TRUE(MakeToneImage(root / folder / c.image, c.kind, kToneSamples));
    std::string sheet = c.sheet;
    // Swaps the five-letter placeholder for the name the sheet's FILE line should carry.
    sheet.replace(sheet.find("NAMED"), 5, c.named);
    WriteBytes(root / folder / "album.cue", sheet);

    const CueReading reading = catalog::ReadCueSheet(root.string(), folder + "album.cue");
    ASSERT_EQ(reading.skip, SkipReason::kNone) << reading.detail;
    ASSERT_EQ(reading.tracks.size(), 3u);
    // Frames become samples at 588 per frame (44100 / 75). 75 frames give 44100 and 165 give
    // 97020; the image end at 132300 closes track 3.
    const std::vector<std::uint64_t> starts = {0, 44100, 97020, kImageSamples};
    // 44100, 52920 and 35280 samples at 44.1 samples per millisecond.
    const std::vector<int> milliseconds = {1000, 1200, 800};
    const std::vector<std::string> titles = {"红豆", "Second Song", "Track 03"};
    // Only track 1 has its own performer; the other two take the album's.
    const std::vector<std::string> artists = {"Guest", "王菲", "王菲"};
    for (std::size_t i = 0; i < 3; ++i) {
      const catalog::CueTrackReading& track = reading.tracks[i];
      EXPECT_EQ(track.place.track, static_cast<int>(i) + 1);
      EXPECT_EQ(track.place.image, folder + c.image);
      EXPECT_EQ(track.place.startSample, starts[i]);
      EXPECT_EQ(track.place.endSample, starts[i + 1]);
      // Every track records the size of its image on disk, as found by the read.
      EXPECT_EQ(track.place.imageSize, fs::file_size(root / folder / c.image));
      EXPECT_EQ(track.track.durationMs, milliseconds[i]);
      EXPECT_EQ(track.track.title, titles[i]);
      EXPECT_EQ(track.track.artist, artists[i]);
      EXPECT_EQ(track.track.album, "唱游");
      EXPECT_EQ(track.track.trackNumber, static_cast<int>(i) + 1);
      EXPECT_TRUE(track.track.lossless);
      EXPECT_EQ(track.track.sampleRate, 44100);
    }
    // Just after reading, the image is unchanged as seen through the first track's place.
    EXPECT_TRUE(catalog::CueImageUnchanged(root.string(), folder + "album.cue", reading.tracks[0].place));
  }
}

// Each way a sheet can fail to give tracks yields a skip reason, a detail and a quiet flag. A
// sheet whose image is missing is read again once the image appears.
TEST(CueSheetReading, SheetsThatGiveNoTracksSayWhy) {
  TempDir dir("vorel-cue-skip");
  const fs::path root = dir.path();
  // "several" and "text" are created by WriteBytes, and "vanished" is never created, so its sheet
  // cannot be opened.
  for (const char* folder : {"short", "missing", "lossy"}) fs::create_directories(root / folder);
  // The image holds only 1 s (44100 samples), while the sheet's later tracks start at 44100 and
  // 97020.
  ASSERT_TRUE(MakeToneImage(root / "short/image.flac", AudioKind::kFlac, {44100}));
  WriteBytes(root / "short/album.cue", Sheet("image.flac", "A", "B", "C", "D"));  // tracks past its end
  WriteBytes(root / "missing/album.cue", Sheet("gone.flac", "A", "B", "C", "D"));
  AudioRecipe lossy;
  lossy.seconds = 3;
  ASSERT_TRUE(MakeAudioFile(root / "lossy/image.mp3", lossy));
  WriteBytes(root / "lossy/album.cue", Sheet("image.mp3", "A", "B", "C", "D"));
  // Two FILE lines, one track each; this is the one case expected to be quiet.
  WriteBytes(root / "several/album.cue",
             "FILE \"01.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"02.flac\" WAVE\nTRACK 02 "
             "AUDIO\nINDEX 01 "
             "00:00:00\n");
  WriteBytes(root / "text/album.cue", "not a sheet at all");
  struct Case {
    std::string sheet;
    SkipReason skip;
    std::string detail;
    bool quiet;
  };
  const std::vector<Case> cases = {
      {"short/album.cue", SkipReason::kNotAudio, "shorter than its cue sheet", false},
      {"missing/album.cue", SkipReason::kNotAudio, "\"gone.flac\" that the cue sheet names is missing",
       false},
      {"lossy/album.cue", SkipReason::kNotAudio, "is no lossless image", false},
      {"several/album.cue", SkipReason::kNotAudio, "several files", true},
      {"text/album.cue", SkipReason::kNotAudio, "not a cue sheet", false},
      {"vanished/album.cue", SkipReason::kUnreadable, "cannot open", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    const CueReading reading = catalog::ReadCueSheet(root.string(), c.sheet);
    EXPECT_TRUE(reading.tracks.empty());
    EXPECT_EQ(reading.skip, c.skip);
    // Only a substring of the detail is required, since the detail may also name the sheet or the
    // image.
    EXPECT_NE(reading.detail.find(c.detail), std::string::npos) << reading.detail;
    EXPECT_EQ(reading.quiet, c.quiet);
  }
  // A missing image is looked for again once the sheet's folder changes.
  const CueReading missing = catalog::ReadCueSheet(root.string(), "missing/album.cue");
  // While the image is still missing the place counts as unchanged. Creating the image flips this,
  // and the next read finds all three tracks.
  EXPECT_TRUE(catalog::CueImageUnchanged(root.string(), "missing/album.cue", missing.place));
  ASSERT_TRUE(MakeToneImage(root / "missing/gone.flac", AudioKind::kFlac, kToneSamples));
  EXPECT_FALSE(catalog::CueImageUnchanged(root.string(), "missing/album.cue", missing.place));
  EXPECT_EQ(catalog::ReadCueSheet(root.string(), "missing/album.cue").tracks.size(), 3u);
}

// Records for one image and its sheet's two tracks survive a round trip through the index. In the
// file table the image is hidden while any of its tracks is listed.
TEST(CueSheetRecords, TracksKeepTheirPlacesInTheIndexAndHideTheirImage) {
  TempDir dir("vorel-cue-index");
  catalog::Track sound{"王菲", "红豆", "唱游", 1, 1000, 900, 44100, catalog::AudioFormat::kFlac, true};
  std::vector<catalog::FileRecord> records;
  records.emplace_back(1, "Album/image.flac", 5000, 7, sound, catalog::FoldedNames{"王菲", "红豆", "唱游"});
  for (int track = 1; track <= 2; ++track) {
    // Both tracks share the sheet's path and differ only by their CuePlace. The last two CuePlace
    // values repeat the image record's 5000 and 7.
    catalog::FileRecord& record = records.emplace_back(1, "Album/album.cue", 300, 8, sound,
                                                       catalog::FoldedNames{"王菲", "红豆", "唱游"});
    record.cue = std::make_shared<const catalog::CuePlace>(catalog::CuePlace{
        track, "Album/image.flac", track == 1 ? 0u : 44100u, track == 1 ? 44100u : 132300u, 5000, 7});
  }
  // A skipped sheet still carries a place, with no track or image and only its last value set.
  catalog::FileRecord& skipped = records.emplace_back(1, "Other/other.cue", 30, 9, SkipReason::kNotAudio);
  skipped.cue = std::make_shared<const catalog::CuePlace>(catalog::CuePlace{0, "", 0, 0, 0, 12345});
  std::string error;
  {
    auto opened = catalog::MusicIndex::Open(dir.path() + "/index.sqlite");
    ASSERT_TRUE(opened.index) << opened.error;
    ASSERT_TRUE(opened.index->RootId("/music", error)) << error;
    ASSERT_TRUE(opened.index->Apply(records, {}, error)) << error;
  }
  auto opened = catalog::MusicIndex::Open(dir.path() + "/index.sqlite");
  ASSERT_TRUE(opened.index) << opened.error;
  auto loaded = opened.index->LoadFiles(error);
  ASSERT_TRUE(loaded) << error;
  ASSERT_EQ(loaded->size(), records.size());
  catalog::FileTable table;
  for (catalog::FileRecord& record : *loaded) {
    // Loaded records are matched to written ones by id, not by position.
    const auto written =
        std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == record.id; });
    ASSERT_NE(written, records.end());
    EXPECT_EQ(record.cueTrack(), written->cueTrack());
    EXPECT_EQ(static_cast<bool>(record.cue), static_cast<bool>(written->cue));
    if (record.cue) {
      EXPECT_EQ(*record.cue, *written->cue);
    }
    // Each record is moved into the table only after it has been compared.
    table.Put(std::make_shared<const catalog::FileRecord>(std::move(record)));
  }
  // FindSheet gathers every record under a sheet path: two tracks for the album, and the single
  // skipped record for the other sheet.
  EXPECT_EQ(table.FindSheet(1, "Album/album.cue").size(), 2u);
  EXPECT_EQ(table.FindSheet(1, "Other/other.cue").size(), 1u);
  // The image is listed through its tracks only, and again once they go.
  const auto listedPaths = [&] {
    std::vector<std::string> paths;
    for (const catalog::FilePtr& file : table.Listed()) paths.push_back(std::string(file->relativePath()));
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  // The image's own path is absent while its tracks are listed; each track is listed under the
  // sheet's path.
  EXPECT_EQ(listedPaths(),
            (std::vector<std::string>{"Album/album.cue", "Album/album.cue", "Other/other.cue"}));
  // Removing one track keeps the image hidden; removing the second brings the image back under its
  // own path.
  table.Remove(*table.Find(1, "Album/album.cue", 1));
  EXPECT_EQ(listedPaths(), (std::vector<std::string>{"Album/album.cue", "Other/other.cue"}));
  table.Remove(*table.Find(1, "Album/album.cue", 2));
  EXPECT_EQ(listedPaths(), (std::vector<std::string>{"Album/image.flac", "Other/other.cue"}));
}

// The service on a collection of two ripped albums and one loose song.
class CueCollectionTest : public testing::Test {
 protected:
  // One album has a GBK sheet that names a .wav beside a FLAC image, the other a sheet with a
  // UTF-8 mark beside a WavPack image, plus one loose MP3. The server starts only after all files
  // exist.
  void SetUp() override {
    for (const char* folder : {"Faye Wong/唱游", "Rip"}) fs::create_directories(root_ / folder);
    ASSERT_TRUE(MakeToneImage(root_ / "Faye Wong/唱游/CDImage.flac", AudioKind::kFlac, kToneSamples));
    WriteBytes(root_ / "Faye Wong/唱游/CDImage.cue",
               EncodeText("GBK", Sheet("CDImage.wav", "王菲", "唱游", "红豆", "Second Song")));
    ASSERT_TRUE(MakeToneImage(root_ / "Rip/image.wv", AudioKind::kWavPack, kToneSamples));
    WriteBytes(root_ / "Rip/album.cue",
               "\xEF\xBB\xBF" + Sheet("image.wv", "Portishead", "Dummy", "Mysterons", "Sour Times"));
    AudioRecipe loose;
    loose.seconds = 1;
    ASSERT_TRUE(MakeAudioFile(root_ / "Loose - Song.mp3", loose));
    server_ = std::make_unique<CatalogServer>(root_.string());
    ASSERT_TRUE(server_->running());
    client_ = ClientFor(*server_);
  }

  // An empty keyword lists the whole collection; names are sorted so the order of the answer does
  // not matter.
  std::vector<std::string> Names() {
    std::vector<std::string> names = NameTexts(RowsOf(*client_, "/?kw="));
    std::sort(names.begin(), names.end());
    return names;
  }

  // dir_ must come before root_, which is initialised from it. Members are destroyed in reverse
  // order, so client_ and server_ go before the folder is removed.
  TempDir dir_{"vorel-cue-collection"};
  fs::path root_ = dir_.path();
  std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(CueCollectionTest, TracksAreListedInsteadOfTheirImageUntilTheSheetGoes) {
  // Names read "artist - title": track 1 shows its own performer Guest, and untitled tracks show
  // "Track 03".
  std::vector<std::string> expected = {
      "Guest - Mysterons",  "Portishead - Sour Times", "Portishead - Track 03", "Guest - 红豆",
      "王菲 - Second Song", "王菲 - Track 03",         "Loose - Song"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(NameTexts(RowsOf(*client_, "/?kw=%E5%94%B1%E6%B8%B8")).size(), 3u);  // 唱游, the album

  // Only the WavPack album's sheet is removed; the GBK album keeps its tracks.
  fs::remove(root_ / "Rip/album.cue");
  std::vector<std::string> after = {"Guest - 红豆", "王菲 - Second Song", "王菲 - Track 03", "Loose - Song",
                                    "Rip - image"};  // the image as one song, untagged and named by its path
  std::sort(after.begin(), after.end());
  // The service notices the removal on its own time, so the listing is polled until it matches.
  EXPECT_TRUE(WaitUntil([&] { return Names() == after; })) << testing::PrintToString(Names());
}

// The samples of a decoded file as 16-bit stereo bytes, decoded by sox without dither; ""
// when it fails.
std::string DecodedSamples(const fs::path& file, const fs::path& work) {
  // The raw output lands in the work folder under the source file's name plus ".raw".
  const fs::path raw = work / (file.filename().string() + ".raw");
  if (RunTool({"sox", "-V1", "-D", file.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "2",
               raw.string()}) != 0) {
    return "";
  }
  return ReadFileBytes(raw);
}

// What `flac` says the FLAC file holds, checked whole (every frame and the checksum of the
// header); -1 when it fails the check.
long long FlacTotalSamples(const fs::path& file) {
  // The file must first pass flac's full test; only then is its sample count read.
  if (RunTool({"flac", "--silent", "--test", file.string()}) != 0) return -1;
  const fs::path said = file.string() + ".samples";
  // The spawned process gets the output file's descriptor, and the parent's copy is closed
  // straight after the spawn.
  const pid_t pid = [&] {
    const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t started = SpawnProcess({"metaflac", "--show-total-samples", file.string()}, out, -1);
    ::close(out);
    return started;
  }();
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  // The "0" prefix makes empty output parse as 0 instead of throwing.
  return std::stoll("0" + ReadFileBytes(said));
}

// Every link of every cue track redirects to a made file whose ranged and whole answers agree.
// Lossless answers must be FLACs holding exactly the track's samples, and the others MP3s of the
// track's length and tags.
TEST_F(CueCollectionTest, EachTrackIsServedAsAFlacOfExactlyItsSamplesAndAsMp3sOfExactLength) {
  TempDir work("vorel-cue-served");
  const std::string image = DecodedSamples(root_ / "Faye Wong/唱游/CDImage.flac", work.path());
  // Four bytes per sample: two channels of two bytes, so 132300 × 4 = 529200.
  ASSERT_EQ(image.size(), kImageSamples * 4);
  const std::vector<std::uint64_t> starts = {0, 44100, 97020, kImageSamples};
  struct Album {
    std::string keyword;
    std::vector<std::string> titles;  // in track order
  };
  // Both images hold the same tones (the WavPack one made from the same sound).
  const std::vector<Album> albums = {{"%E5%94%B1%E6%B8%B8", {"红豆", "Second Song", "Track 03"}},
                                     {"dummy", {"Mysterons", "Sour Times", "Track 03"}}};
  int made = 0;
  std::string cueRecord;  // the index id of a cue track
  for (const Album& album : albums) {
    // The keyword for 唱游 matches only that album's tracks, and "dummy" only the other's.
    const std::vector<Row> rows = RowsOf(*client_, "/?kw=" + album.keyword);
    ASSERT_EQ(rows.size(), 3u);
    for (const Row& row : rows) {
      const auto track =
          std::find_if(album.titles.begin(), album.titles.end(),
                       [&](const std::string& title) { return row.nameText.ends_with(" - " + title); });
      ASSERT_NE(track, album.titles.end()) << row.nameText;
      const std::size_t i = static_cast<std::size_t>(track - album.titles.begin());
      // For track 2 the span is 97020 − 44100 = 52920 samples.
      const std::uint64_t span = starts[i + 1] - starts[i];
      SCOPED_TRACE(row.nameText);
      ASSERT_EQ(row.links.size(), 3u);  // 标准, 高品, 无损
      for (const std::string& link : row.links) {
        // Links are absolute URLs; the client wants only the path after the base URL.
        const auto redirect = client_->Get(link.substr(server_->baseUrl().size()).c_str());
        ASSERT_TRUE(redirect && redirect->status == 302) << link;
        const std::string location = redirect->get_header_value("Location");
        ASSERT_NE(location.find("/made/"), std::string::npos) << location;
        // The name at its end is for people: any will do.
        const std::string target =
            location.substr(server_->baseUrl().size(), location.rfind('/') + 1 - server_->baseUrl().size()) +
            "x";
        const bool lossless = link.ends_with("/lossless");
        // The target starts with "/made/" (six characters), so the id is the segment that follows
        // it.
        cueRecord = target.substr(6, target.find('/', 6) - 6);
        // The first play asks from the first byte: the answer's whole length is known then.
        const auto first = client_->Get(target.c_str(), {{"Range", "bytes=0-99"}});
        ASSERT_TRUE(first) << target;
        EXPECT_EQ(first->status, 206);
        ASSERT_EQ(first->body.size(), 100u);
        const std::string range = first->get_header_value("Content-Range");
        const auto whole = client_->Get(target.c_str());
        ASSERT_TRUE(whole && whole->status == 200) << target;
        // The length header, the total in Content-Range and the first 100 bytes must all agree
        // with the whole answer.
        EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(whole->body.size()));
        EXPECT_EQ(range, "bytes 0-99/" + std::to_string(whole->body.size()));
        EXPECT_EQ(whole->body.substr(0, 100), first->body);
        EXPECT_EQ(whole->get_header_value("Content-Type"), lossless ? "audio/flac" : "audio/mpeg");
        ++made;
        if (lossless) {
          // Each lossless answer is saved under its own name, so flac and sox test that cut alone.
          const fs::path cut = work.path() + "/cut" + std::to_string(made) + ".flac";
          std::ofstream(cut, std::ios::binary) << whole->body;
          EXPECT_EQ(FlacTotalSamples(cut), static_cast<long long>(span));
          const std::string samples = DecodedSamples(cut, work.path());
          EXPECT_EQ(samples.size(), span * 4);
          // The cut's decoded bytes must equal the image's bytes from starts[i] × 4, which is byte
          // 176400 for track 2.
          EXPECT_TRUE(samples == image.substr(starts[i] * 4, span * 4)) << "not the track's samples";
        } else {
          const catalog::ReadResult read = catalog::ReadTrackBytes(whole->body, "made.mp3");
          ASSERT_EQ(read.skip, SkipReason::kNone) << read.detail;
          EXPECT_EQ(read.track.format, catalog::AudioFormat::kMp3);
          // LAME's delay and padding aside (whole frames of 1152 samples).
          EXPECT_NEAR(read.track.durationMs, static_cast<double>(span) * 1000 / 44100, 80);
          EXPECT_EQ(read.track.title, *track);
          EXPECT_EQ(read.track.trackNumber, static_cast<int>(i) + 1);
        }
      }
    }
  }
  // Two albums × three tracks × three links gives 18 answers.
  EXPECT_EQ(made, 18);
  // Kept in the cache under their own kind: six cuts and twelve MP3s.
  std::size_t flacs = 0, mp3s = 0;
  // Cache entries are told apart by name length: 21 characters ending ".flac" and 20 ending
  // ".mp3", the same 16-character stem either way.
  for (const std::string& name : SortedFileNames(server_->stateDir() + "/cache")) {
    flacs += name.size() == 21 && name.ends_with(".flac");
    mp3s += name.size() == 20 && name.ends_with(".mp3");
  }
  // One FLAC cut per track, and two MP3 links per track.
  EXPECT_EQ(flacs, 6u);
  EXPECT_EQ(mp3s, 12u);
  // The sheet's records are never served as files.
  const auto media = client_->Get(("/media/" + cueRecord + "/x").c_str());
  ASSERT_TRUE(media);
  EXPECT_EQ(media->status, 404);
}

}  // namespace
}  // namespace vorel::test
