// The scan layer of vorel-catalog on real files: audio of every format made by real
// encoders and tagged by TagLib, real folders with links, hidden and unreadable entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/folder_walk.h"
#include "catalog/scan/legacy_text.h"
#include "catalog/scan/name_fallback.h"
#include "catalog/scan/tag_reader.h"
#include "catalog/scan/track.h"
#include "catalog/text/utf8.h"
#include "support/audio_fixture.h"
#include "support/encode_text.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/without_file_rights.h"

namespace {

namespace fs = std::filesystem;
using catalog::AudioFormat;
using catalog::ReadResult;
using catalog::SkipReason;
using vorel::test::AudioKind;
using vorel::test::AudioRecipe;
using vorel::test::AudioTags;
using vorel::test::Latin1Tag;
using vorel::test::Latin1TagBytes;
using vorel::test::TempDir;

// Gbk and Latin1 turn UTF-8 test text into the legacy bytes that a tagger or a file system may
// hold, by naming the encoding to EncodeText.
std::string Gbk(const std::string& utf8) { return vorel::test::EncodeText("GBK", utf8); }
std::string Latin1(const std::string& utf8) { return vorel::test::EncodeText("ISO-8859-1", utf8); }

// Binary mode keeps every byte, which matters because these bytes go to ReadTrackBytes and must
// match what ReadTrackFile saw on disk.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating first leaves only the given bytes, so a damaged file written over an earlier one
// holds nothing of it.
void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ReadTrackFile gets both the full path to open and the path relative to the root. The relative
// one is what the name fallback reads folders and file names from, so tests must pass it as the
// user's tree would show it.
ReadResult ReadUnder(const fs::path& root, const std::string& relative) {
  return catalog::ReadTrackFile((root / relative).string(), relative);
}

// The kind of audio a test file of this name is made of.
AudioKind KindOfName(std::string_view name) {
  // An unknown or missing extension falls back to MP3 through value_or, so "noextension" still
  // gets audio. Both AAC and ALAC names map to AAC content, so an .m4a name is made as AAC.
  switch (catalog::FormatFromFileName(name).value_or(AudioFormat::kMp3)) {
    case AudioFormat::kFlac:
      return AudioKind::kFlac;
    case AudioFormat::kVorbis:
      return AudioKind::kVorbis;
    case AudioFormat::kOpus:
      return AudioKind::kOpus;
    case AudioFormat::kAac:
    case AudioFormat::kAlac:
      return AudioKind::kAac;
    case AudioFormat::kWav:
      return AudioKind::kWav;
    case AudioFormat::kAiff:
      return AudioKind::kAiff;
    case AudioFormat::kWavPack:
      return AudioKind::kWavPack;
    case AudioFormat::kMp3:
      // MP3 leaves the switch to share the return below with the fallback.
      break;
  }
  return AudioKind::kMp3;
}

// ---------------------------------------------------------------------------------------
// Formats and their properties.

struct FormatCase {
  AudioKind kind;
  // The bitrate also goes into the file name: the Opus case at 64 named "ogg" becomes
  // "song-64.ogg".
  int bitrateKbps;  // asked of the encoder; 0 for lossless kinds
  AudioFormat format;
  bool lossless;
  // Only the Opus cases expect 48000; every other case expects 44100.
  int sampleRate;         // as read back
  std::string extension;  // empty: the kind's usual one
};

// Each case is encoded with the same tags, read from the file, then read again from its bytes in
// memory. The two reads must give equal tracks.
TEST(CatalogScanFormats, EveryFormatReadsWithItsTagsAndProperties) {
  const std::vector<FormatCase> cases = {
      {AudioKind::kMp3, 128, AudioFormat::kMp3, false, 44100, ""},
      {AudioKind::kMp3, 320, AudioFormat::kMp3, false, 44100, ""},
      {AudioKind::kFlac, 0, AudioFormat::kFlac, true, 44100, ""},
      {AudioKind::kVorbis, 160, AudioFormat::kVorbis, false, 44100, ""},
      {AudioKind::kOpus, 96, AudioFormat::kOpus, false, 48000, ""},
      {AudioKind::kAac, 128, AudioFormat::kAac, false, 44100, ""},
      {AudioKind::kAlac, 0, AudioFormat::kAlac, true, 44100, ""},
      {AudioKind::kWav, 0, AudioFormat::kWav, true, 44100, ""},
      {AudioKind::kOpus, 64, AudioFormat::kOpus, false, 48000, "ogg"},  // Opus named as Ogg Vorbis
      {AudioKind::kAac, 96, AudioFormat::kAac, false, 44100, "mp4"},
      {AudioKind::kAiff, 0, AudioFormat::kAiff, true, 44100, ""},
      {AudioKind::kAiff, 0, AudioFormat::kAiff, true, 44100, "aif"},
      {AudioKind::kWavPack, 0, AudioFormat::kWavPack, true, 44100, ""},
  };
  TempDir dir("catalog-scan-formats");
  for (const FormatCase& c : cases) {
    const std::string name =
        "song-" + std::to_string(c.bitrateKbps) + "." +
        (c.extension.empty() ? std::string(vorel::test::AudioKindExtension(c.kind)) : c.extension);
    SCOPED_TRACE(name + " (" + std::string(catalog::FormatName(c.format)) + ")");
    AudioRecipe recipe;
    recipe.kind = c.kind;
    recipe.seconds = 3.0;
    // Lossless kinds leave the recipe's own bitrate untouched, since 0 asks for none.
    if (c.bitrateKbps > 0) recipe.bitrateKbps = c.bitrateKbps;
    // Greek, Chinese and German letters check that UTF-8 survives every container's tags; 7 and 2
    // are the track and disc numbers.
    recipe.tags = {"Artist Ω", "Title 歌", "Album Ä", 7, 2};
    const fs::path file = fs::path(dir.path()) / name;
    ASSERT_TRUE(vorel::test::MakeAudioFile(file, recipe));

    const ReadResult result = catalog::ReadTrackFile(file.string(), name);
    ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
    const catalog::Track& track = result.track;
    EXPECT_EQ(track.artist, "Artist Ω");
    EXPECT_EQ(track.title, "Title 歌");
    EXPECT_EQ(track.album, "Album Ä");
    EXPECT_EQ(track.trackNumber, 7);
    EXPECT_EQ(track.discNumber, 2);
    EXPECT_EQ(track.format, c.format);
    EXPECT_EQ(track.lossless, c.lossless);
    EXPECT_EQ(track.sampleRate, c.sampleRate);
    // Three seconds are made, and the read length may differ by 120 ms either way: 2880 to 3120
    // passes.
    EXPECT_NEAR(track.durationMs, 3000, 120);
    if (c.lossless) {
      EXPECT_GT(track.bitrateKbps, 500);  // 16-bit stereo noise: about 1411 kbit/s before compression
    } else {
      // A lossy rate may stray 20% from what was asked: at 128 kbit/s anything from 102.4 to 153.6
      // passes.
      EXPECT_NEAR(track.bitrateKbps, c.bitrateKbps, c.bitrateKbps * 0.2);
    }
    // The same bytes in memory read the same.
    const ReadResult fromBytes = catalog::ReadTrackBytes(ReadBytes(file), name);
    ASSERT_EQ(fromBytes.skip, SkipReason::kNone) << fromBytes.detail;
    // The whole Track is compared with ==, so every field must match, not only the ones checked
    // above.
    EXPECT_EQ(fromBytes.track, track);
  }
}

// Whether sound is lossless belongs to its coding, not its container. A-law WAV must read as WAV
// yet not lossless.
TEST(CatalogScanFormats, WavOfCompressedSoundIsNotLossless) {
  TempDir dir("catalog-scan-alaw");
  const fs::path file = fs::path(dir.path()) / "alaw.wav";
  // sox writes the "fact" chunk that compressed WAV needs for its length.
  ASSERT_EQ(vorel::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-e", "a-law", file.string(), "synth",
                                  "1", "sine", "440"}),
            0);
  // The name is passed as the relative path, since the file lies directly in the temporary folder.
  const ReadResult result = catalog::ReadTrackFile(file.string(), "alaw.wav");
  ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
  EXPECT_EQ(result.track.format, AudioFormat::kWav);
  EXPECT_FALSE(result.track.lossless);
  // One second at 8000 Hz, with a tolerance of 20 ms.
  EXPECT_NEAR(result.track.durationMs, 1000, 20);
}

// Each file holds one kind of audio under a name that claims another. The format read must follow
// the content.
TEST(CatalogScanFormats, TheBytesSayTheFormatNotTheName) {
  struct Case {
    AudioKind kind;  // what the file holds
    std::string name;
    AudioFormat format;
  };
  const std::vector<Case> cases = {
      {AudioKind::kFlac, "flac named.mp3", AudioFormat::kFlac},
      {AudioKind::kWav, "wav named.flac", AudioFormat::kWav},
      {AudioKind::kMp3, "mp3 named.m4a", AudioFormat::kMp3},
      {AudioKind::kFlac, "flac named.opus", AudioFormat::kFlac},
      {AudioKind::kAac, "aac named.wav", AudioFormat::kAac},
      {AudioKind::kAlac, "alac named.flac", AudioFormat::kAlac},
      {AudioKind::kVorbis, "vorbis named.opus", AudioFormat::kVorbis},
      {AudioKind::kAiff, "aiff named.wav", AudioFormat::kAiff},
      {AudioKind::kWavPack, "wavpack named.flac", AudioFormat::kWavPack},
      {AudioKind::kWav, "wav named.wv", AudioFormat::kWav},
  };
  TempDir dir("catalog-scan-content");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioRecipe recipe;
    recipe.kind = c.kind;
    recipe.seconds = 1.0;
    // The tagged title "Title" could not come from a name such as "flac named.mp3", so matching it
    // proves the tags were read despite the misleading extension.
    recipe.tags = {"Artist", "Title", std::nullopt, 0};
    // Made and tagged under its kind's own name, then renamed.
    const fs::path file = fs::path(dir.path()) / c.name;
    const fs::path made =
        fs::path(dir.path()) / ("made." + std::string(vorel::test::AudioKindExtension(c.kind)));
    ASSERT_TRUE(vorel::test::MakeAudioFile(made, recipe));
    // The rename keeps the bytes, so only the name now disagrees with the content.
    fs::rename(made, file);
    const ReadResult result = ReadUnder(dir.path(), c.name);
    ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
    EXPECT_EQ(result.track.format, c.format);
    EXPECT_EQ(result.track.title, "Title");
    EXPECT_NEAR(result.track.durationMs, 1000, 120);
    // Reading the same bytes from memory under the same misleading name must give an identical
    // track.
    EXPECT_EQ(catalog::ReadTrackBytes(ReadBytes(file), c.name).track, result.track);
  }
  // An ID3v2 tag before FLAC data (as some taggers write) still leaves it FLAC.
  {
    AudioRecipe recipe;
    recipe.kind = AudioKind::kFlac;
    recipe.seconds = 1.0;
    const fs::path flac = fs::path(dir.path()) / "plain.flac";
    ASSERT_TRUE(vorel::test::MakeAudioFile(flac, recipe));
    const fs::path tagged = fs::path(dir.path()) / "tagged flac.mp3";
    // The FLAC bytes are copied under an .mp3 name; both the name and the ID3 header in front then
    // point to MP3.
    WriteBytes(tagged, ReadBytes(flac));
    // The 3 is the ID3v2.4 text-encoding byte for UTF-8.
    ASSERT_TRUE(vorel::test::WriteRawId3v24Tag(tagged, {{"TIT2", 3, "Behind a tag"}}));
    const ReadResult result = ReadUnder(dir.path(), "tagged flac.mp3");
    ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
    // The FLAC stream behind the tag decides the format, and with it losslessness.
    EXPECT_EQ(result.track.format, AudioFormat::kFlac);
    EXPECT_TRUE(result.track.lossless);
  }
}

// Each format's name must lead back to the same format, and each format must have a MIME type.
TEST(CatalogScanFormats, NamesAndKindsOfFormats) {
  for (const AudioFormat format :
       {AudioFormat::kMp3, AudioFormat::kFlac, AudioFormat::kVorbis, AudioFormat::kOpus, AudioFormat::kAac,
        AudioFormat::kAlac, AudioFormat::kWav, AudioFormat::kAiff, AudioFormat::kWavPack}) {
    EXPECT_EQ(catalog::FormatFromName(catalog::FormatName(format)), format);
    EXPECT_FALSE(catalog::MimeType(format).empty());
  }
  // Extensions match in any letter case, and only the last path part counts, so folders in front
  // are ignored.
  EXPECT_EQ(catalog::FormatFromFileName("A/B/Song.FLAC"), AudioFormat::kFlac);
  EXPECT_EQ(catalog::FormatFromFileName("x.oga"), AudioFormat::kVorbis);
  EXPECT_EQ(catalog::FormatFromFileName("x.m4a"), AudioFormat::kAac);
  EXPECT_EQ(catalog::FormatFromFileName("x.wave"), AudioFormat::kWav);
  EXPECT_EQ(catalog::FormatFromFileName("x.AIF"), AudioFormat::kAiff);
  EXPECT_EQ(catalog::FormatFromFileName("x.aifc"), AudioFormat::kAiff);
  EXPECT_EQ(catalog::FormatFromFileName("x.wv"), AudioFormat::kWavPack);
  // A playlist sheet, a picture, a name that is only an extension, a bare "mp3", and an extension
  // on a folder rather than the file all give no format.
  EXPECT_EQ(catalog::FormatFromFileName("x.cue"), std::nullopt);
  EXPECT_EQ(catalog::FormatFromFileName("cover.jpg"), std::nullopt);
  EXPECT_EQ(catalog::FormatFromFileName(".mp3"), std::nullopt);
  EXPECT_EQ(catalog::FormatFromFileName("mp3"), std::nullopt);
  EXPECT_EQ(catalog::FormatFromFileName("dir.mp3/file"), std::nullopt);
  EXPECT_TRUE(catalog::IsLosslessFormat(AudioFormat::kAlac));
  EXPECT_FALSE(catalog::IsLosslessFormat(AudioFormat::kAac));
  EXPECT_EQ(catalog::SkipReasonName(SkipReason::kNoDuration), "no duration");
}

// ---------------------------------------------------------------------------------------
// Names from the path when the tags leave them out.

TEST(CatalogScanNames, NamesFromPathFollowTheConventionsInOrder) {
  struct Case {
    std::string path;
    catalog::PathNames expected;  // artist, title, album, track, whether the file name gave the artist
  };
  // Traces: in "Portishead - Dummy - 03 - Sour Times" the number part is the track, the part
  // before it the album, the first part the artist. In "311 - Amber" a number alone cannot be the
  // artist, so the whole stays the title. "A1 - " names an artist, while "A1 La Femme" in an album
  // folder is a side with track 1. In "CD2/1-05 Bijou" the disc folder is passed over and 5 is the
  // track.
  const std::vector<Case> cases = {
      // Track numbers in every common form, taken off the title and kept.
      {"Compilations/Hits 2000/01 Britney Spears - Oops!….mp3",
       {"Britney Spears", "Oops!…", "Hits 2000", 1, true}},
      {"01. Massive Attack - Unfinished Sympathy.mp3",
       {"Massive Attack", "Unfinished Sympathy", "", 1, true}},
      {"02 - Moby - Porcelain.mp3", {"Moby", "Porcelain", "", 2, true}},
      {"Pop/01 - Faye Wong - Red Bean.mp3", {"Faye Wong", "Red Bean", "", 1, true}},
      {"Unkle/(01) Rabbit in Your Headlights.mp3", {"Unkle", "Rabbit in Your Headlights", "", 1, false}},
      {"Air/Moon Safari/[02] Sexy Boy.flac", {"Air", "Sexy Boy", "Moon Safari", 2, false}},
      {"Air/Moon Safari/A1 La Femme d'Argent.flac", {"Air", "La Femme d'Argent", "Moon Safari", 1, false}},
      {"Queen/A Night at the Opera/11 Love of My Life.flac",
       {"Queen", "Love of My Life", "A Night at the Opera", 11, false}},
      {"Queen/A Night at the Opera/02. Lazing on a Sunday.flac",
       {"Queen", "Lazing on a Sunday", "A Night at the Opera", 2, false}},
      {"Queen/A Night at the Opera/03_Death on Two Legs.mp3",
       {"Queen", "Death on Two Legs", "A Night at the Opera", 3, false}},
      {"Queen/A Night at the Opera/04 - Seaside.mp3", {"Queen", "Seaside", "A Night at the Opera", 4, false}},
      {"Music/Queen/Innuendo/CD2/1-05 Bijou.mp3", {"Queen", "Bijou", "Innuendo", 5, false}},
      {"Various Artists/Now 45/12 Robbie Williams - Feel.mp3",
       {"Robbie Williams", "Feel", "Now 45", 12, true}},
      {"01 Loose Song.mp3", {"", "Loose Song", "", 1, false}},
      // Numbers that belong to names stay.
      {"50 Cent - In da Club.mp3", {"50 Cent", "In da Club", "", 0, true}},
      {"50 Cent/Get Rich or Die Tryin'/50 Cent - In da Club.mp3",
       {"50 Cent", "In da Club", "Get Rich or Die Tryin'", 0, true}},
      {"A1 - Caught in the Middle.mp3", {"A1", "Caught in the Middle", "", 0, true}},
      {"311 - Amber.mp3", {"", "311 - Amber", "", 0, false}},  // a number alone is no artist
      {"7-Eleven.mp3", {"", "7-Eleven", "", 0, false}},
      {"3.14 Pi.mp3", {"", "3.14 Pi", "", 0, false}},
      {"Pumpkins/Mellon Collie/1979.mp3", {"Pumpkins", "1979", "Mellon Collie", 0, false}},
      // The parts of the file name; underscores are blanks.
      {"Faye Wong - Red Bean.mp3", {"Faye Wong", "Red Bean", "", 0, true}},
      {"Fatboy_Slim_-_Praise_You.mp3", {"Fatboy Slim", "Praise You", "", 0, true}},
      {"Portishead - Dummy - 03 - Sour Times.mp3", {"Portishead", "Sour Times", "Dummy", 3, true}},
      {"Portishead - 03 - Sour Times.mp3", {"Portishead", "Sour Times", "", 3, true}},
      {"丙 - 丁 - 戊.opus", {"丙", "丁 - 戊", "", 0, true}},
      {"A/B/Artist - Title.mp3", {"Artist", "Title", "B", 0, true}},
      // The nearest Artist/Album folders, whatever stands above them; containers name no artist.
      {"untagged/Björk/Hyperballad.mp3", {"Björk", "Hyperballad", "", 0, false}},
      {"untagged/Björk/Post/03 Hyperballad.mp3", {"Björk", "Hyperballad", "Post", 3, false}},
      {"Rock/Björk/Post/Hyperballad.mp3", {"Björk", "Hyperballad", "Post", 0, false}},
      {"Queen/Unknown Album/01 Track.mp3", {"Queen", "Track", "", 1, false}},
      {"Massive_Attack/Mezzanine/01_Angel.mp3", {"Massive Attack", "Angel", "Mezzanine", 1, false}},
      {"Music/Song Title.mp3", {"", "Song Title", "", 0, false}},
      {"Compilations/Hits 2000/Song.mp3", {"", "Song", "Hits 2000", 0, false}},
      {"Queen/Bohemian Rhapsody.mp3", {"Queen", "Bohemian Rhapsody", "", 0, false}},
      {"Loose Song.mp3", {"", "Loose Song", "", 0, false}},
      {" - Half.mp3", {"", "- Half", "", 0, false}},
      {"noextension", {"", "noextension", "", 0, false}},
  };
  // "Compilations", "Various Artists", "untagged" and "Music" act as containers and name no
  // artist, while "Rock" above Björk/Post is simply passed over. "Unknown Album" is dropped as an
  // album name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // NamesFromPath works on the relative path string alone; no file is made for these cases.
    const catalog::PathNames names = catalog::NamesFromPath(c.path);
    EXPECT_EQ(names.artist, c.expected.artist);
    EXPECT_EQ(names.title, c.expected.title);
    EXPECT_EQ(names.album, c.expected.album);
    EXPECT_EQ(names.trackNumber, c.expected.trackNumber);
    // This flag records whether the artist came from the file name rather than from a folder; the
    // tag tests rank the two differently.
    EXPECT_EQ(names.artistFromFileName, c.expected.artistFromFileName);
  }
}

// Each case writes real tags, then checks which fields the tags gave and which the path filled in.
TEST(CatalogScanNames, TagsWinAndThePathFillsWhatTheyLeaveOut) {
  struct Case {
    std::string path;
    AudioTags tags;
    std::string artist, title, album;
    int track;
    std::string albumArtist = {};  // the tag's, when set
  };
  // For "05 Moby - Porcelain" the file-name artist Moby beats the album artist "Various Artists".
  // For "06 Porcelain" there is none, so the album artist is used. For "Air/Moon Safari" the album
  // artist "Air (band)" beats the folder name "Air".
  const std::vector<Case> cases = {
      // No tags at all: the three fallbacks.
      {"Sandy Lam - Sky.mp3", {}, "Sandy Lam", "Sky", "", 0},
      {"Beyond/Hai Kuo Tian Kong/03 Amani.mp3", {}, "Beyond", "Amani", "Hai Kuo Tian Kong", 3},
      {"Plain Name.mp3", {}, "", "Plain Name", "", 0},
      // A title alone: the artist, album and number come from the folders.
      {"Beyond/Live 1991/05 Track Five.flac",
       {std::nullopt, "Glorious Years", std::nullopt, 0},
       "Beyond",
       "Glorious Years",
       "Live 1991",
       5},
      // An artist alone: the title from the file name.
      {"Various/Mix/Someone - Song X.ogg",
       {"Tagged Artist", std::nullopt, std::nullopt, 2},
       "Tagged Artist",
       "Song X",
       "Mix",
       2},
      // An album artist alone: the file name's artist before it, it before the folders'.
      {"Compilations/Hits 2000/05 Moby - Porcelain.mp3",
       {std::nullopt, "Porcelain", std::nullopt, 0},
       "Moby",
       "Porcelain",
       "Hits 2000",
       5,
       "Various Artists"},
      {"Compilations/Hits 2000/06 Porcelain.mp3",
       {std::nullopt, "Porcelain", std::nullopt, 0},
       "Various Artists",
       "Porcelain",
       "Hits 2000",
       6,
       "Various Artists"},
      {"Air/Moon Safari/03 All I Need.flac",
       {std::nullopt, "All I Need", std::nullopt, 0},
       "Air (band)",
       "All I Need",
       "Moon Safari",
       3,
       "Air (band)"},
      {"Someone - Song.m4a",
       {std::nullopt, std::nullopt, std::nullopt, 0},
       "Someone",
       "Song",
       "",
       0,
       "Various"},
      {"Anyone - Song.wv", {std::nullopt, "Wv Song", std::nullopt, 0}, "Anyone", "Wv Song", "", 0, "VA"},
      // Complete tags: the path gives nothing.
      {"Wrong/Wrong Album/09 Wrong.m4a",
       {"Right", "Right Title", "Right Album", 1},
       "Right",
       "Right Title",
       "Right Album",
       1},
  };
  // Files of all cases share one temporary root, and each path makes its own folders beneath it.
  TempDir dir("catalog-scan-names");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path file = fs::path(dir.path()) / c.path;
    fs::create_directories(file.parent_path());
    AudioRecipe recipe;
    // The extension picks the audio kind, so the .ogg, .m4a, .wv and .flac cases also test tags in
    // their own containers.
    recipe.kind = KindOfName(c.path);
    recipe.seconds = 0.5;
    recipe.tags = c.tags;
    // Only cases that name an album artist set one, so the others keep the recipe's default.
    if (!c.albumArtist.empty()) recipe.albumArtist = c.albumArtist;
    ASSERT_TRUE(vorel::test::MakeAudioFile(file, recipe));
    const ReadResult result = ReadUnder(dir.path(), c.path);
    ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
    EXPECT_EQ(result.track.artist, c.artist);
    EXPECT_EQ(result.track.title, c.title);
    EXPECT_EQ(result.track.album, c.album);
    EXPECT_EQ(result.track.trackNumber, c.track);
  }
}

// White space of any kind is folded into single blanks and trimmed. Zero-width, byte-order,
// direction and soft-hyphen characters vanish without a blank, so "zero", ZWNJ, "non" become
// "zerononjoiner". A byte that is not UTF-8 becomes U+FFFD, shown here as its three UTF-8 bytes.
TEST(CatalogScanNames, CleanNamesHaveOneBlankBetweenWordsAndNoInvisibleCharacters) {
  struct Case {
    const char* text;
    const char* clean;
  } cases[] = {
      {"  The   Killers  ", "The Killers"},
      {"line\nbreak\ttab\r", "line break tab"},
      {"no\u00A0break\u3000wide", "no break wide"},  // every kind of white space
      {"Mr. Brightside\u200B", "Mr. Brightside"},
      {"\uFEFFBOM zero\u200Cnon\u200Djoiner", "BOM zerononjoiner"},
      {"\u200Ebidi\u202B marks\u202C\u2066x\u2069", "bidi marksx"},
      {"soft\u00ADhyphen", "softhyphen"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"Beyoncé 周杰倫", "Beyoncé 周杰倫"},  // letters and marks stay
  };
  // CleanText is checked on strings alone, so each case shows a single rule.
  for (const Case& c : cases) EXPECT_EQ(catalog::CleanText(c.text), c.clean) << c.text;
}

// For each container TagLib adds a second ARTIST value to the file's tag, and the reader must join
// both values with " / ".
TEST(CatalogScanNames, SeveralArtistsAreJoinedWithASlash) {
  TempDir dir("catalog-scan-artists");
  for (const std::string name : {"two.mp3", "two.flac", "two.ogg", "two.m4a", "two.wv", "two.aiff"}) {
    SCOPED_TRACE(name);
    const fs::path file = fs::path(dir.path()) / name;
    AudioRecipe recipe;
    recipe.kind = KindOfName(name);
    recipe.seconds = 0.5;
    recipe.tags = {"Daft Punk", "Get Lucky", std::nullopt, 0};
    ASSERT_TRUE(vorel::test::MakeAudioFile(file, recipe));
    {
      // The inner block ends the FileRef after saving, before ReadUnder opens the same file.
      TagLib::FileRef ref(file.c_str());
      ASSERT_FALSE(ref.isNull());
      TagLib::PropertyMap properties = ref.file()->properties();
      // ARTIST is TagLib's common property key across these formats; append turns its value into a
      // list of two.
      properties["ARTIST"].append("Pharrell Williams");
      ref.file()->setProperties(properties);
      ASSERT_TRUE(ref.save());
    }
    const ReadResult result = ReadUnder(dir.path(), name);
    ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
    EXPECT_EQ(result.track.artist, "Daft Punk / Pharrell Williams");
    EXPECT_EQ(result.track.title, "Get Lucky");
  }
}

// In ID3v2.4 the encoding byte 0 means Latin-1, 1 UTF-16 with a byte-order mark, 2 UTF-16BE and 3
// UTF-8. Frames that claim 3 but hold invalid UTF-8 must be decoded as legacy text instead.
TEST(CatalogScanNames, Id3v2FramesDeclaredUtf8ThatAreNotGoThroughLegacyDetection) {
  using Frames = std::vector<vorel::test::RawTextFrame>;
  const std::string utf16 =
      std::string("\xFF\xFE\x20\x5F\x66\x5B\xCB\x53", 8);          // 张学友, little-endian with its mark
  const std::string utf16be = std::string("\x73\x8B\x83\xF2", 4);  // 王菲
  struct Case {
    std::string label;
    Frames frames;
    std::string artist, title;
  };
  // The first cases show that GBK in one frame makes the whole tag GBK, so "Mr王" read with
  // encoding 0 follows the artist. "Two values" holds 27 bytes: 9 for "Daft Punk", one zero
  // separator, 17 for "Pharrell Williams", joined on reading as " / ".
  const std::vector<Case> cases = {
      {"GBK declared UTF-8", {{"TPE1", 3, Gbk("王菲")}, {"TIT2", 3, Gbk("红豆")}}, "王菲", "红豆"},
      {"Latin-1 declared UTF-8",
       {{"TPE1", 3, Latin1("Motörhead")}, {"TIT2", 3, "Ace of Spades"}},
       "Motörhead",
       "Ace of Spades"},
      {"GBK in one frame makes its tag GBK",
       {{"TPE1", 3, Gbk("张学友")}, {"TIT2", 0, Gbk("Mr王")}},
       "张学友",
       "Mr王"},
      {"real UTF-8 and Latin-1", {{"TPE1", 3, "Björk"}, {"TIT2", 0, Latin1("Jóga")}}, "Björk", "Jóga"},
      {"two values",
       {{"TPE1", 3, std::string("Daft Punk\0Pharrell Williams", 27)}, {"TIT2", 3, "Get Lucky"}},
       "Daft Punk / Pharrell Williams",
       "Get Lucky"},
      {"UTF-16", {{"TPE1", 1, utf16}, {"TIT2", 2, utf16be}}, "张学友", "王菲"},
      {"album artist alone", {{"TPE2", 3, Gbk("群星")}, {"TIT2", 3, "Song"}}, "群星", "Song"},
  };
  TempDir dir("catalog-scan-raw-id3");
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own file, raw0.mp3 onward, so no earlier tag can be read.
    const std::string name = "raw" + std::to_string(index++) + ".mp3";
    const fs::path file = fs::path(dir.path()) / name;
    AudioRecipe recipe;
    recipe.seconds = 0.5;
    ASSERT_TRUE(vorel::test::MakeAudioFile(file, recipe));
    // The frames are written as given, so a frame's declared encoding and its bytes may disagree,
    // which is what these cases need.
    ASSERT_TRUE(vorel::test::WriteRawId3v24Tag(file, c.frames));
    const ReadResult result = ReadUnder(dir.path(), name);
    ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
    EXPECT_EQ(result.track.artist, c.artist);
    EXPECT_EQ(result.track.title, c.title);
  }
}

// ReadableName turns file-name bytes into UTF-8. Valid UTF-8 stays, and GBK and Latin-1 are
// decoded. A tab becomes a blank and the control byte 0x01 is dropped: "tab\there\x01" gives "tab
// here".
TEST(CatalogScanNames, ReadableNameOfBytesOnDisk) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Plain", "Plain"},
      {"已是 UTF-8", "已是 UTF-8"},
      {Gbk("张学友 - 吻别"), "张学友 - 吻别"},
      {Gbk("爱"), "爱"},
      {Latin1("Beyoncé"), "Beyoncé"},
      {Latin1("Motörhead"), "Motörhead"},
      {"tab\there\x01", "tab here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // An empty string here would mean the test encoding failed, not that the name was read.
    ASSERT_FALSE(c.bytes.empty());
    EXPECT_EQ(catalog::ReadableName(c.bytes), c.expected);
  }
  // Bytes that are neither UTF-8 nor GBK nor plausible Latin-1: repaired, still readable.
  const std::string repaired = catalog::ReadableName(
      "a\xFF\xFF\xFF"
      "b");
  EXPECT_TRUE(catalog::IsValidUtf8(repaired));
  EXPECT_NE(repaired.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(repaired.front(), 'a');
  EXPECT_EQ(repaired.back(), 'b');
}

// The file has no tags, so artist and title must come from the GBK folder and file names.
TEST(CatalogScanNames, FileNamedInGbkListsReadablyAndKeepsItsBytes) {
  TempDir dir("catalog-scan-gbk-name");
  const std::string folder = Gbk("王菲");
  const std::string name = Gbk("王菲 - 红豆") + ".mp3";
  fs::create_directories(fs::path(dir.path()) / folder);
  AudioRecipe recipe;
  recipe.seconds = 0.5;
  ASSERT_TRUE(vorel::test::MakeAudioFile(fs::path(dir.path()) / folder / name, recipe));

  std::vector<catalog::WalkedFile> files;
  std::string error;
  ASSERT_TRUE(catalog::WalkFolder(
      dir.path(), {}, [&](catalog::WalkedFile&& f) { files.push_back(std::move(f)); }, nullptr, error));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].relativePath, folder + "/" + name);  // the bytes as on disk
  // The raw relative path is both what gets opened and what gets decoded for names, so readable
  // names never change which file is read.
  const ReadResult result = ReadUnder(dir.path(), files[0].relativePath);
  ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
  EXPECT_EQ(result.track.artist, "王菲");
  EXPECT_EQ(result.track.title, "红豆");
}

// ---------------------------------------------------------------------------------------
// GBK declared as Latin-1.

TEST(CatalogScanLegacyText, GbkAndLatin1AreToldApart) {
  // DecodeGbkDeclaredLatin1 returns text only when the bytes read as GBK; otherwise it gives
  // nothing, and the Latin-1 reading is kept.
  struct Case {
    std::string text;  // UTF-8
    bool gbk;          // stored as GBK (decoded back) or as Latin-1 (kept)
  };
  const std::vector<Case> cases = {
      {"张学友", true},
      {"王菲", true},
      {"周杰伦 - 夜曲", true},
      {"爱", true},
      {"Love 爱", true},
      {"Twins组合", true},
      {"雨", true},
      {"S.H.E 不想长大", true},
      {"Beyoncé", false},
      {"Motörhead", false},
      {"Größe", false},
      {"Sigur Rós", false},
      {"Françoise Hardy", false},
      {"Ænima", false},
      {"Canção do Mar", false},
      {"Hüsker Dü", false},
      {"Mötley Crüe", false},
      {"Björk", false},
      {"Þú ert jörðin", false},
      {"Don´t Stop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string bytes = c.gbk ? Gbk(c.text) : Latin1(c.text);
    // Empty bytes would mean the encoder could not represent the text, which would make the case
    // meaningless.
    ASSERT_FALSE(bytes.empty());
    const std::optional<std::string> decoded = catalog::DecodeGbkDeclaredLatin1(bytes);
    if (c.gbk) {
      EXPECT_EQ(decoded, c.text);
    } else {
      EXPECT_EQ(decoded, std::nullopt);
      EXPECT_TRUE(catalog::IsPlausibleLatin1(bytes));
      EXPECT_EQ(catalog::DecodeLatin1(bytes), c.text);
    }
  }
  // Plain ASCII reads the same in both encodings, so no GBK reading is returned.
  EXPECT_EQ(catalog::DecodeGbkDeclaredLatin1("plain ascii"), std::nullopt);
  EXPECT_EQ(catalog::DecodeGbk(Gbk("吻别")), "吻别");
  EXPECT_EQ(catalog::DecodeGbk("\x81"), std::nullopt);  // a lead byte without its second byte
  EXPECT_EQ(catalog::DecodeGbk(std::string("\xD5\xC5\0x", 4)), std::nullopt);  // holds a zero byte
  // Latin-1 decoding also maps Windows-1252 punctuation in 0x80–0x9F instead of leaving control
  // codes.
  EXPECT_EQ(catalog::DecodeLatin1("Don\x92t \x85"), "Don’t …");                // Windows-1252 punctuation
}

// DecodeLatin1DeclaredTag judges all fields of one tag together and decodes them all in one
// encoding.
TEST(CatalogScanLegacyText, OneTagIsReadInOneEncoding) {
  // Each field alone would stay Latin-1 ("MrÍõ" is two accented letters beside ASCII
  // ones), but the artist of the same tag is clearly GBK.
  std::vector<std::string> fields = {Gbk("张学友"), Gbk("Mr王"), "ASCII"};
  EXPECT_EQ(catalog::DecodeGbkDeclaredLatin1(fields[1]), std::nullopt);
  EXPECT_EQ(catalog::DecodeLatin1DeclaredTag(fields), (std::vector<std::string>{"张学友", "Mr王", "ASCII"}));
  // UTF-8 that a tagger stored without saying so stays UTF-8, even where its bytes
  // would form GBK.
  fields = {"Beyoncé", "张学友"};
  EXPECT_EQ(catalog::DecodeLatin1DeclaredTag(fields), fields);
  // Latin-1 fields of a Latin-1 tag stay Latin-1.
  fields = {Latin1("Motörhead"), Latin1("Ace of Spades")};
  EXPECT_EQ(catalog::DecodeLatin1DeclaredTag(fields),
            (std::vector<std::string>{"Motörhead", "Ace of Spades"}));
}

// Each tag is written as legacy bytes, in ID3v1 or ID3v2.3, and must read back as the original
// UTF-8.
TEST(CatalogScanLegacyText, RealTagsWithGbkDeclaredLatin1) {
  struct Case {
    Latin1Tag tag;
    std::string artist, title, album;  // UTF-8
    bool gbk;                          // stored in GBK, else in Latin-1
    std::string expectedTitle;         // empty: the title as given
  };
  const std::vector<Case> cases = {
      {Latin1Tag::kId3v1, "张学友", "吻别", "真情流露", true, ""},
      {Latin1Tag::kId3v23, "张学友", "吻别", "真情流露", true, ""},
      {Latin1Tag::kId3v23, "周杰伦", "夜曲", "十一月的萧邦", true, ""},
      {Latin1Tag::kId3v1, "王菲", "爱", "Love 爱", true, ""},
      {Latin1Tag::kId3v23, "王菲", "爱", "Love 爱", true, ""},
      // ID3v1 keeps 30 bytes: the 16th character of 16 is cut in half and left out.
      {Latin1Tag::kId3v1, "王菲", "一二三四五六七八九十一二三四五六", "", true,
       "一二三四五六七八九十一二三四五"},
      {Latin1Tag::kId3v1, "Motörhead", "Größe", "Ænima", false, ""},
      {Latin1Tag::kId3v23, "Beyoncé", "Sigur Rós", "Françoise Hardy", false, ""},
  };
  TempDir dir("catalog-scan-gbk");
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artist + " / " + c.title + (c.tag == Latin1Tag::kId3v1 ? " (ID3v1)" : " (ID3v2.3)"));
    const std::string name = "song" + std::to_string(index++) + ".mp3";
    const fs::path file = fs::path(dir.path()) / name;
    AudioRecipe recipe;
    recipe.seconds = 0.5;
    ASSERT_TRUE(vorel::test::MakeAudioFile(file, recipe));
    // All three fields are stored in one encoding, as a single tagger would write them.
    const auto store = [&](const std::string& text) { return c.gbk ? Gbk(text) : Latin1(text); };
    ASSERT_TRUE(vorel::test::WriteLatin1Tag(file, c.tag, {store(c.artist), store(c.title), store(c.album)}));

    const ReadResult result = ReadUnder(dir.path(), name);
    ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
    EXPECT_EQ(result.track.artist, c.artist);
    // The long title holds 16 Chinese characters of two GBK bytes each, 32 bytes in all. ID3v1's
    // 30 bytes keep exactly 15 of them.
    EXPECT_EQ(result.track.title, c.expectedTitle.empty() ? c.title : c.expectedTitle);
    EXPECT_EQ(result.track.album, c.album);
  }
}

// ---------------------------------------------------------------------------------------
// Damaged and hostile files.

TEST(CatalogScanDamage, BadFilesAreSkippedWithTheRightReason) {
  TempDir dir("catalog-scan-damage");
  const fs::path root = dir.path();
  AudioRecipe recipe;
  recipe.seconds = 0.5;
  recipe.kind = AudioKind::kFlac;
  // Real files of six kinds give the bytes that the cut-off and damaged cases below are made from.
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "real.flac", recipe));
  recipe.kind = AudioKind::kWav;
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "real.wav", recipe));
  recipe.kind = AudioKind::kMp3;
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "real.mp3", recipe));
  recipe.kind = AudioKind::kAac;
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "real.m4a", recipe));
  recipe.kind = AudioKind::kAiff;
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "real.aiff", recipe));
  recipe.kind = AudioKind::kWavPack;
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "real.wv", recipe));
  const std::string flac = ReadBytes(root / "real.flac");
  const std::string wav = ReadBytes(root / "real.wav");
  const std::string m4a = ReadBytes(root / "real.m4a");
  const std::string aiff = ReadBytes(root / "real.aiff");
  const std::string wv = ReadBytes(root / "real.wv");

  // A FLAC file whose stream information gives no length (as a streaming encoder
  // leaves it): audio with no duration. The 36-bit sample count starts in the low half
  // of byte 13 of the STREAMINFO block, which starts at byte 8.
  ASSERT_EQ(flac.substr(0, 4), "fLaC");
  // Byte 21 is 8 plus 13. Clearing its low four bits and zeroing bytes 22 to 25 clears 4 plus 32,
  // all 36 bits of the sample count.
  std::string unknownLength = flac;
  unknownLength[21] = static_cast<char>(unknownLength[21] & 0xF0);
  unknownLength.replace(22, 4, std::string(4, '\0'));

  struct Case {
    std::string name;
    std::string bytes;
    SkipReason expected;
  };
  // Empty files, text, bare headers and the first bytes of real files must all read as not audio.
  // Only the FLAC with a zero sample count is audio without a length.
  const std::vector<Case> cases = {
      {"zero.mp3", "", SkipReason::kNotAudio},
      {"zero.flac", "", SkipReason::kNotAudio},
      {"text.mp3", std::string(3000, 'a'), SkipReason::kNotAudio},
      {"text.ogg", "OggS is not enough", SkipReason::kNotAudio},
      {"text.wv", "wvpk and then nothing that holds", SkipReason::kNotAudio},
      {"text.aiff",
       std::string("FORM\0\0\0\x04"
                   "AIFF",
                   12),
       SkipReason::kNotAudio},
      {"head-of-aiff.aiff", aiff.substr(0, 40), SkipReason::kNotAudio},
      {"head-of-wv.wv", wv.substr(0, 20), SkipReason::kNotAudio},
      {"head-of-flac.flac", flac.substr(0, 20), SkipReason::kNotAudio},
      {"head-of-flac.mp3", flac.substr(0, 20), SkipReason::kNotAudio},
      {"head-of-m4a.m4a", m4a.substr(0, 100), SkipReason::kNotAudio},
      {"head-of-wav.wav", wav.substr(0, 30), SkipReason::kNotAudio},
      {"unknown-length.flac", unknownLength, SkipReason::kNoDuration},
      {"cover.jpg", "\xFF\xD8\xFF", SkipReason::kNotAudio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(root / c.name, c.bytes);
    // Each case is written to disk and read there, then read again from memory, and both reads
    // must give the same reason.
    const ReadResult fromFile = ReadUnder(root, c.name);
    EXPECT_EQ(fromFile.skip, c.expected) << fromFile.detail;
    // Every skip must carry a detail text for the log.
    EXPECT_FALSE(fromFile.detail.empty());
    EXPECT_EQ(catalog::ReadTrackBytes(c.bytes, c.name).skip, c.expected);
  }

  // Cut short, a file stays audio as far as it goes or is not audio; never anything else.
  for (const std::string name : {"real.flac", "real.mp3", "real.m4a", "real.wav", "real.aiff", "real.wv"}) {
    const std::string whole = ReadBytes(root / name);
    // The cuts fall at 5%, 30%, 60% and 95%; a 10000-byte file cut at 0.05 keeps 500 bytes.
    for (const double part : {0.05, 0.3, 0.6, 0.95}) {
      const ReadResult result =
          catalog::ReadTrackBytes(whole.substr(0, static_cast<std::size_t>(whole.size() * part)), name);
      // A cut file that still reads must have a length and a title.
      if (result.skip == SkipReason::kNone) {
        EXPECT_GT(result.track.durationMs, 0);
        EXPECT_FALSE(result.track.title.empty());
      } else {
        // Unreadable is kept for files that cannot be opened at all; bytes in hand never earn it.
        EXPECT_NE(result.skip, SkipReason::kUnreadable) << name << " cut to " << part;
      }
    }
  }

  // Files that cannot be opened, or are no files; a pipe with no writer does not hold
  // the reader up.
  EXPECT_EQ(ReadUnder(root, "vanished.mp3").skip, SkipReason::kUnreadable);
  // A folder named like an audio file can be opened by name but holds no audio, so it is not audio
  // rather than unreadable.
  fs::create_directory(root / "folder.mp3");
  EXPECT_EQ(ReadUnder(root, "folder.mp3").skip, SkipReason::kNotAudio);
  // The pipe has no writer; the read must come back with not audio.
  ASSERT_EQ(mkfifo((root / "pipe.mp3").c_str(), 0644), 0);
  EXPECT_EQ(ReadUnder(root, "pipe.mp3").skip, SkipReason::kNotAudio);
  // Removing every permission may not stop a process that can bypass file permissions. The read
  // therefore runs under RunWithoutFileRights, and the test is skipped if that cannot be arranged.
  fs::permissions(root / "real.mp3", fs::perms::none);
  bool readable = true;
  if (!vorel::test::RunWithoutFileRights(
          [&] { readable = ReadUnder(root, "real.mp3").skip != SkipReason::kUnreadable; })) {
    GTEST_SKIP() << "cannot drop the right to read any file, so an unreadable file cannot be made";
  }
  EXPECT_FALSE(readable);
}

// The artist has 200000 bytes and is expected cut to exactly 1024. The title has 100000 characters
// of three UTF-8 bytes each; a cut at a character boundary keeps 341 of them, 1023 bytes, within
// 1020 to 1024. The album is only control bytes.
TEST(CatalogScanDamage, HugeTagsAreCutAtACharacterBoundary) {
  TempDir dir("catalog-scan-huge");
  const fs::path file = fs::path(dir.path()) / "huge.mp3";
  AudioRecipe recipe;
  recipe.seconds = 0.5;
  std::string longChinese;
  for (int i = 0; i < 100000; ++i) longChinese += "歌";
  recipe.tags = {std::string(200000, 'A'), longChinese, std::string(5000, '\x01'), 3};
  ASSERT_TRUE(vorel::test::MakeAudioFile(file, recipe));
  // A file over 500000 bytes proves the huge tags were really written.
  ASSERT_GT(fs::file_size(file), 500000u);

  const ReadResult result = catalog::ReadTrackFile(file.string(), "Folder/huge.mp3");
  ASSERT_EQ(result.skip, SkipReason::kNone) << result.detail;
  EXPECT_EQ(result.track.artist, std::string(1024, 'A'));
  EXPECT_LE(result.track.title.size(), 1024u);
  EXPECT_GE(result.track.title.size(), 1020u);
  EXPECT_TRUE(catalog::IsValidUtf8(result.track.title));
  EXPECT_EQ(result.track.album, "");  // control characters only: nothing left, and no folder album
  EXPECT_EQ(result.track.trackNumber, 3);
}

TEST(CatalogScanDamage, TagsThatLieAboutTheirSizeDoNotHurt) {
  TempDir dir("catalog-scan-lies");
  const fs::path file = fs::path(dir.path()) / "base.mp3";
  AudioRecipe recipe;
  recipe.seconds = 0.5;
  recipe.tags = {"A", "B", "C", 1};
  ASSERT_TRUE(vorel::test::MakeAudioFile(file, recipe));
  const std::string mp3 = ReadBytes(file);
  ASSERT_EQ(mp3.substr(0, 3), "ID3");
  std::string lying = mp3;
  // The ID3v2 tag size uses seven bits per byte. Four bytes of 0x7F give 2^28 − 1, 268435455
  // bytes.
  lying.replace(6, 4, "\x7F\x7F\x7F\x7F");  // a tag of 256 MB in a file of some kilobytes
  std::string lyingFrame = mp3;
  const std::size_t frame = lyingFrame.find("TIT2");
  ASSERT_NE(frame, std::string::npos);
  // The four bytes after a frame's ID hold its size, so this overwrites the title frame's size
  // alone.
  lyingFrame.replace(frame + 4, 4, "\x7F\xFF\xFF\xFF");  // one frame of 2 GB
  for (const std::string& bytes : {lying, lyingFrame}) {
    WriteBytes(file, bytes);
    const ReadResult result = catalog::ReadTrackFile(file.string(), "x.mp3");
    // A read either succeeds with valid text and a length, or gives not audio; no other outcome
    // passes.
    if (result.skip == SkipReason::kNone) {
      EXPECT_TRUE(catalog::IsValidUtf8(result.track.title));
      EXPECT_GT(result.track.durationMs, 0);
    } else {
      EXPECT_EQ(result.skip, SkipReason::kNotAudio);
    }
  }
}

// Six kinds are made, then two threads read them all 30 times each, and every read must match a
// reference read taken beforehand on one thread.
TEST(CatalogScanThreads, TwoThreadsReadDifferentFilesAlike) {
  TempDir dir("catalog-scan-threads");
  std::vector<std::string> names;
  for (const AudioKind kind : {AudioKind::kMp3, AudioKind::kFlac, AudioKind::kVorbis, AudioKind::kOpus,
                               AudioKind::kAac, AudioKind::kWav}) {
    AudioRecipe recipe;
    recipe.kind = kind;
    recipe.seconds = 0.3;
    recipe.tags = {"艺人", "Title", std::nullopt, 0};
    const std::string name = "t." + std::string(vorel::test::AudioKindExtension(kind));
    ASSERT_TRUE(vorel::test::MakeAudioFile(fs::path(dir.path()) / name, recipe));
    names.push_back(name);
  }
  std::vector<ReadResult> expected;
  // The reference reads run alone, before any thread starts.
  for (const std::string& name : names) expected.push_back(ReadUnder(dir.path(), name));
  int mismatches[2] = {0, 0};
  auto work = [&](int which) {
    for (int round = 0; round < 30; ++round) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        // Thread 0 goes forward and thread 1 backward, so at the same moment they mostly read
        // different files. With six names at step 2, they read files 2 and 3.
        const std::size_t pick = which == 0 ? i : names.size() - 1 - i;
        const ReadResult result = ReadUnder(dir.path(), names[pick]);
        // Each thread counts into its own slot, so the counters are never written by both threads.
        if (result.skip != expected[pick].skip || !(result.track == expected[pick].track))
          ++mismatches[which];
      }
    }
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
  // The reference reads are checked last; had they failed, the threads would only have matched
  // failures.
  for (const ReadResult& result : expected) EXPECT_EQ(result.skip, SkipReason::kNone) << result.detail;
}

// ---------------------------------------------------------------------------------------
// Walking folders.

struct Walk {
  // Walk gathers one walk's outcome: whether it succeeded, its error, the relative paths in order,
  // and the warnings.
  bool ok = false;
  std::string error;
  std::vector<std::string> files;
  std::vector<std::string> warnings;
};

// WalkOf keeps only each file's relative path and every warning, so walks can be compared as plain
// lists.
Walk WalkOf(const std::string& root, const catalog::WalkOptions& options = {}) {
  Walk walk;
  walk.ok = catalog::WalkFolder(
      root, options, [&](catalog::WalkedFile&& file) { walk.files.push_back(file.relativePath); },
      [&](const std::string& warning) { walk.warnings.push_back(warning); }, walk.error);
  return walk;
}

// Touch makes the parent folders first, so nested test paths need no separate setup.
void Touch(const fs::path& file, std::string_view bytes = "x") {
  fs::create_directories(file.parent_path());
  WriteBytes(file, bytes);
}

// Warnings are matched on a part of their text, since only the path they name is checked.
bool AnyWarningHas(const Walk& walk, std::string_view part) {
  return std::any_of(walk.warnings.begin(), walk.warnings.end(),
                     [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

TEST(CatalogScanWalk, WalksInNameOrderLeavingOutHiddenLoopsAndExcluded) {
  TempDir dir("catalog-scan-walk");
  const fs::path root = dir.path();
  Touch(root / "b/2.mp3");
  Touch(root / "b/10.mp3");
  Touch(root / "a/Z.flac");
  Touch(root / "a/a.flac");
  Touch(root / "a/.hidden.mp3");
  Touch(root / ".hidden/in.mp3");
  Touch(root / "top.mp3", "12345");
  Touch(root / "other/o.mp3");
  Touch(root / "c/deep/er/d.mp3");
  fs::create_directory_symlink("..", root / "c/deep/loop");      // an ancestor: a loop
  fs::create_directory_symlink("../a", root / "c/again");        // a folder walked already
  fs::create_directory_symlink("../other", root / "b/outside");  // the excluded folder, by another name
  fs::create_symlink("nowhere.mp3", root / "b/dangling.mp3");
  fs::create_symlink("top.mp3", root / "linked.mp3");  // a link to a file is the file's content again

  catalog::WalkOptions options;
  options.excluded = {(root / "other").string()};
  const Walk walk = WalkOf(root.string(), options);
  ASSERT_TRUE(walk.ok) << walk.error;
  // The order is by bytes: "Z.flac" comes before "a.flac" and "10.mp3" before "2.mp3". Hidden
  // entries and the excluded folder are gone, and linked.mp3 is listed under its own name.
  const std::vector<std::string> expected = {"a/Z.flac",        "a/a.flac",   "b/10.mp3", "b/2.mp3",
                                             "c/deep/er/d.mp3", "linked.mp3", "top.mp3"};
  EXPECT_EQ(walk.files, expected);
  // Exactly three warnings: the loop, the folder reached twice and the dangling link. Reaching the
  // excluded folder through b/outside adds none.
  EXPECT_EQ(walk.warnings.size(), 3u);
  EXPECT_TRUE(AnyWarningHas(walk, "c/deep/loop"));
  EXPECT_TRUE(AnyWarningHas(walk, "c/again"));
  EXPECT_TRUE(AnyWarningHas(walk, "b/dangling.mp3"));

  // Each folder walked is reported, the root first.
  std::vector<std::string> folders;
  options.onFolder = [&](const std::string& folder) { folders.push_back(folder); };
  EXPECT_EQ(WalkOf(root.string(), options).files, expected);
  const std::string r = root.string();
  // Folders are reported by absolute path in walking order. Hidden, excluded and linked folders
  // are not walked, so they do not appear.
  EXPECT_EQ(folders,
            (std::vector<std::string>{r, r + "/a", r + "/b", r + "/c", r + "/c/deep", r + "/c/deep/er"}));
  // The callback is cleared so the later walks do not write into folders.
  options.onFolder = nullptr;

  // The same again, and the sizes and times of the files.
  EXPECT_EQ(WalkOf(root.string(), options).files, expected);
  std::vector<catalog::WalkedFile> files;
  std::string error;
  ASSERT_TRUE(catalog::WalkFolder(
      root.string(), options, [&](catalog::WalkedFile&& f) { files.push_back(std::move(f)); }, nullptr,
      error));
  const auto top =
      std::find_if(files.begin(), files.end(), [](const auto& f) { return f.relativePath == "top.mp3"; });
  ASSERT_NE(top, files.end());
  struct stat st {};
  ASSERT_EQ(stat((root / "top.mp3").c_str(), &st), 0);
  EXPECT_EQ(top->size, 5u);
  // The time is in nanoseconds: seconds × 10^9 plus the nanosecond part of stat's st_mtim.
  EXPECT_EQ(top->mtimeNs, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);

  // A name filter leaves out the others; excluding the root leaves out everything.
  options.acceptName = [](std::string_view name) { return name.ends_with(".flac"); };
  // The filter sees each file's name, so only the two FLAC files remain, still in byte order.
  EXPECT_EQ(WalkOf(root.string(), options).files, (std::vector<std::string>{"a/Z.flac", "a/a.flac"}));
  // Options are reset so the name filter does not carry into the next walk.
  options = {};
  options.excluded = {root.string()};
  // Excluding the root itself leaves the walk successful but empty.
  EXPECT_TRUE(WalkOf(root.string(), options).files.empty());

  // A root that is not a folder.
  const Walk missing = WalkOf((root / "missing").string());
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
  // A file given as the root fails just like a missing root.
  EXPECT_FALSE(WalkOf((root / "top.mp3").string()).ok);
}

TEST(CatalogScanWalk, UnreadableFoldersAndFilesWarnOnceEach) {
  TempDir dir("catalog-scan-locked");
  const fs::path root = dir.path();
  Touch(root / "open/song.mp3");
  Touch(root / "locked/a.mp3");
  Touch(root / "locked/b.mp3");
  // With read but no execute permission a folder's names can be listed, but nothing in it can be
  // reached.
  Touch(root / "listable/a.mp3");  // may be listed but not entered
  Touch(root / "listable/b.mp3");
  Touch(root / "secret.mp3");
  fs::create_symlink("../locked/a.mp3", root / "open/link.mp3");  // its target lies behind a locked folder
  fs::permissions(root / "locked", fs::perms::none);
  fs::permissions(root / "listable", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(root / "secret.mp3", fs::perms::none);
  Walk walk;
  // Permissions are restored right after the walk, before any skip, so the temporary folder can
  // still be removed.
  const bool ran = vorel::test::RunWithoutFileRights([&] { walk = WalkOf(root.string()); });
  fs::permissions(root / "locked", fs::perms::owner_all);
  fs::permissions(root / "listable", fs::perms::owner_all);
  if (!ran) GTEST_SKIP() << "cannot drop the right to read any file, so nothing can be made unreadable";
  ASSERT_TRUE(walk.ok) << walk.error;
  EXPECT_EQ(walk.files, (std::vector<std::string>{"open/song.mp3"}));
  // One warning each for the locked folder, the listable folder, the unreadable file and the link
  // behind the locked folder. The two files inside locked/ add none.
  EXPECT_EQ(walk.warnings.size(), 4u);
  EXPECT_TRUE(AnyWarningHas(walk, "locked"));
  EXPECT_TRUE(AnyWarningHas(walk, "listable"));
  EXPECT_TRUE(AnyWarningHas(walk, "secret.mp3"));
  EXPECT_TRUE(AnyWarningHas(walk, "open/link.mp3"));
}

// The files are empty, yet the walk lists them, since it goes by name and not by content.
TEST(CatalogScanWalk, TenThousandFilesInOneFolder) {
  TempDir dir("catalog-scan-many");
  const fs::path folder = fs::path(dir.path()) / "many";
  fs::create_directories(folder);
  std::vector<std::string> expected;
  for (int i = 0; i < 10000; ++i) {
    const std::string name = "track " + std::to_string(i) + ".mp3";
    WriteBytes(folder / name, "");
    expected.push_back("many/" + name);
  }
  // std::sort uses byte order, which is the walk's order: "track 10.mp3" comes before "track
  // 2.mp3".
  std::sort(expected.begin(), expected.end());
  const Walk walk = WalkOf(dir.path());
  ASSERT_TRUE(walk.ok) << walk.error;
  EXPECT_TRUE(walk.warnings.empty());
  EXPECT_EQ(walk.files, expected);
}

}  // namespace
