// Honest qualities through the real service: 标准 and 高品 are always MP3s. An original in
// another lossy format (AAC, Vorbis, Opus) is never served as them, only made into them,
// and a lossless original is the source first; a lossy source offers only the tiers at or
// below its own bit rate; a source of six channels makes stereo MP3s; and a made MP3
// carries its source's track, disc, year, genre, album artist and front picture.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/scan/tag_reader.h"
#include "catalog/scan/track.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/result_page_rows.h"
#include "support/temp_dir.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

// A PNG of one pixel: a real picture, which GStreamer recognises as one.
const std::string kPicture(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01"
    "\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41"
    "\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00"
    "\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

AudioRecipe Recipe(AudioKind kind, int bitrate, const std::string& artist, const std::string& title) {
  AudioRecipe recipe;
  recipe.kind = kind;
  recipe.seconds = 2;
  recipe.bitrateKbps = bitrate;
  recipe.tags.artist = artist;
  recipe.tags.title = title;
  recipe.tags.album = "Album of " + title;
  return recipe;
}

// What one quality of a song answers, through its link and redirect.
struct Served {
  std::string location;  // where the link led
  std::string type;      // Content-Type
  std::string body;
};

class HonestTiersTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("vorel-honest-tiers");
    const fs::path root = dir_->path();
    fs::create_directories(root / "Pair");
    fs::create_directories(root / "Trio");
    const auto make = [&root](const std::string& name, const AudioRecipe& recipe) {
      ASSERT_TRUE(MakeAudioFile(root / name, recipe)) << name;
    };
    make("aac-only.m4a", Recipe(AudioKind::kAac, 192, "Aac Only", "Mp4 Song"));
    make("aac-high.m4a", Recipe(AudioKind::kAac, 320, "Aac High", "High Mp4 Song"));
    make("vorbis-only.ogg", Recipe(AudioKind::kVorbis, 192, "Vorbis Only", "Ogg Song"));
    make("opus-only.opus", Recipe(AudioKind::kOpus, 96, "Opus Only", "Small Song"));
    // One recording as an MP3 and as a better AAC: the MP3 is 标准.
    make("Pair/pair.mp3", Recipe(AudioKind::kMp3, 128, "Pair", "Two Files"));
    make("Pair/pair.m4a", Recipe(AudioKind::kAac, 224, "Pair", "Two Files"));
    // One recording as FLAC, AAC and Vorbis: both MP3s are made from the FLAC.
    make("Trio/trio.flac", Recipe(AudioKind::kFlac, 0, "Trio", "Three Files"));
    make("Trio/trio.m4a", Recipe(AudioKind::kAac, 320, "Trio", "Three Files"));
    make("Trio/trio.ogg", Recipe(AudioKind::kVorbis, 192, "Trio", "Three Files"));
    AudioRecipe surround = Recipe(AudioKind::kFlac, 0, "Surround", "Six Channels");
    surround.channels = 6;
    make("surround.flac", surround);
    AudioRecipe tagged = Recipe(AudioKind::kFlac, 0, "Tagged", "Every Field");
    tagged.tags.track = 7;
    tagged.tags.disc = 2;
    tagged.year = 1999;
    tagged.genres = {"Trip Hop"};
    tagged.albumArtist = "The Album Artist";
    tagged.picture = kPicture;
    tagged.pictureMime = "image/png";
    make("tagged.flac", tagged);
    server_ = std::make_unique<CatalogServer>(root.string());
  }
  static void TearDownTestSuite() {
    server_.reset();
    dir_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running());
    client_ = ClientFor(*server_);
  }

  // The qualities of the only song `keyword` finds, by tier word.
  std::map<std::string, Served> Qualities(const std::string& keyword) {
    std::map<std::string, Served> served;
    const std::vector<Row> rows = RowsOf(*client_, "/?kw=" + keyword);
    EXPECT_EQ(rows.size(), 1u) << keyword;
    if (rows.size() != 1) return served;
    for (const std::string& link : rows[0].links) {
      const std::string tier = link.substr(link.rfind('/') + 1);
      const auto redirect = client_->Get(link.substr(server_->baseUrl().size()).c_str());
      if (!redirect || redirect->status != 302) {
        ADD_FAILURE() << link;
        continue;
      }
      Served& one = served[tier];
      one.location = redirect->get_header_value("Location");
      const std::string target =
          one.location.substr(server_->baseUrl().size(),
                              one.location.rfind('/') + 1 - server_->baseUrl().size()) +
          "x";
      const auto answer = client_->Get(target.c_str());
      if (!answer || answer->status != 200) {
        ADD_FAILURE() << one.location;
        continue;
      }
      one.type = answer->get_header_value("Content-Type");
      one.body = answer->body;
    }
    return served;
  }

  static fs::path Root() { return dir_->path(); }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

// The bitrate of a made MP3, or 0 when `bytes` are no MP3.
int Mp3Bitrate(const std::string& bytes) {
  const catalog::ReadResult read = catalog::ReadTrackBytes(bytes, "made.mp3");
  if (read.skip != catalog::SkipReason::kNone || read.track.format != catalog::AudioFormat::kMp3) return 0;
  return read.track.bitrateKbps;
}

TEST_F(HonestTiersTest, OtherLossyFormatsAreOnlySourcesOfMp3sAtOrBelowTheirBitrate) {
  struct Case {
    std::string keyword;
    std::vector<std::string> tiers;  // offered
  };
  const std::vector<Case> cases = {
      {"aac%20only", {"standard"}},          // AAC of 192 kbit/s
      {"aac%20high", {"high", "standard"}},  // AAC of 320 kbit/s
      {"ogg%20song", {"standard"}},          // Vorbis of 192 kbit/s
      {"small%20song", {"standard"}},        // Opus of 96 kbit/s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    const auto served = Qualities(c.keyword);
    std::vector<std::string> tiers;
    for (const auto& [tier, one] : served) {
      tiers.push_back(tier);
      EXPECT_NE(one.location.find("/made/"), std::string::npos) << one.location;
      EXPECT_EQ(one.type, "audio/mpeg");
      EXPECT_NEAR(Mp3Bitrate(one.body), tier == "high" ? 320 : 128, 2);
    }
    EXPECT_EQ(tiers, c.tiers);
  }
}

TEST_F(HonestTiersTest, AnMp3OfTheRecordingIsStandardBeforeABetterAac) {
  const auto served = Qualities("two%20files");
  ASSERT_EQ(served.size(), 1u);
  const Served& standard = served.at("standard");
  EXPECT_NE(standard.location.find("/media/"), std::string::npos) << standard.location;
  EXPECT_EQ(standard.type, "audio/mpeg");
  EXPECT_TRUE(standard.body == ReadFileBytes(Root() / "Pair/pair.mp3"));
}

TEST_F(HonestTiersTest, MadeMp3sComeFromTheLosslessOriginalFirst) {
  const auto served = Qualities("three%20files");
  ASSERT_EQ(served.size(), 3u);
  EXPECT_TRUE(served.at("lossless").body == ReadFileBytes(Root() / "Trio/trio.flac"));
  for (const char* tier : {"standard", "high"}) {
    SCOPED_TRACE(tier);
    EXPECT_NE(served.at(tier).location.find("/made/"), std::string::npos);
    EXPECT_EQ(served.at(tier).type, "audio/mpeg");
    EXPECT_GT(Mp3Bitrate(served.at(tier).body), 0);
  }
  // The service names each made file's source: the FLAC, twice.
  std::size_t fromFlac = 0, fromOthers = 0;
  for (const std::string& line : server_->serviceLog()) {
    if (line.find("made the ") == std::string::npos || line.find("Trio/trio.") == std::string::npos) continue;
    (line.find("Trio/trio.flac") != std::string::npos ? fromFlac : fromOthers)++;
  }
  EXPECT_EQ(fromFlac, 2u);
  EXPECT_EQ(fromOthers, 0u);
}

// The channel mode of the first MPEG audio frame after the ID3v2 tag: 3 is mono.
int ChannelMode(const std::string& mp3) {
  const std::size_t frame = catalog::Id3v2TagBytes(mp3);
  if (frame + 4 > mp3.size() || static_cast<unsigned char>(mp3[frame]) != 0xFF) return -1;
  return static_cast<unsigned char>(mp3[frame + 3]) >> 6;
}

TEST_F(HonestTiersTest, SixChannelsMakeStereoMp3s) {
  const auto served = Qualities("six%20channels");
  ASSERT_EQ(served.size(), 3u);
  for (const char* tier : {"standard", "high"}) {
    SCOPED_TRACE(tier);
    const int mode = ChannelMode(served.at(tier).body);
    EXPECT_GE(mode, 0);
    EXPECT_NE(mode, 3);  // stereo, joint stereo or dual channel: two channels
  }
}

TEST_F(HonestTiersTest, MadeMp3sCarryTheSourcesTrackDiscYearGenreAlbumArtistAndPicture) {
  const auto served = Qualities("every%20field");
  ASSERT_EQ(served.size(), 3u);
  for (const char* tier : {"standard", "high"}) {
    SCOPED_TRACE(tier);
    const std::string& bytes = served.at(tier).body;
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance());
    ASSERT_TRUE(file.isValid());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    ASSERT_TRUE(tag);
    const auto text = [tag](const char* id) {
      const auto& frames = tag->frameListMap()[id];
      return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
    };
    EXPECT_EQ(text("TPE1"), "Tagged");
    EXPECT_EQ(text("TIT2"), "Every Field");
    EXPECT_EQ(text("TALB"), "Album of Every Field");
    EXPECT_EQ(text("TRCK").substr(0, 1), "7");
    EXPECT_EQ(text("TPOS").substr(0, 1), "2");
    EXPECT_EQ(text("TDRC").substr(0, 4), "1999");
    EXPECT_EQ(text("TCON"), "Trip Hop");
    EXPECT_EQ(text("TPE2"), "The Album Artist");
    const auto& pictures = tag->frameListMap()["APIC"];
    ASSERT_EQ(pictures.size(), 1u);
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_EQ(std::string(picture->picture().data(), picture->picture().size()), kPicture);
  }
}

}  // namespace
}  // namespace vorel::test
