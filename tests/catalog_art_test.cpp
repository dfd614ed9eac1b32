// Pictures of songs and albums from real files: embedded front covers read when asked,
// folder cover files, scaled by libvips to the size asked, cached on disk and read from
// the cache the second time, and damaged or oversized pictures refused.
#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <vips/vips.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/art/cover_art.h"
#include "catalog/art/picture_scaler.h"
#include "catalog/library/music_library.h"
#include "support/audio_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorel::test::AudioKind;
using vorel::test::AudioRecipe;
using vorel::test::TempDir;

// The width and height that a picture's header gives; 0 x 0 when unreadable.
std::pair<int, int> SizeOf(const std::string& bytes) {
  // The empty option string passes no load options, and libvips gives null when it cannot
  // recognise the bytes, which callers then see as 0 x 0.
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) return {0, 0};
  const std::pair<int, int> size{vips_image_get_width(image), vips_image_get_height(image)};
  // The image is a GObject reference, dropped once its size has been copied out.
  g_object_unref(image);
  return size;
}

// Standard CRC-32, computed bit by bit, the checksum that every PNG chunk carries over its type
// and data.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for set bits, with no branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  // The register starts at all ones and is inverted at the end, as CRC-32 requires; leaving out
  // either step gives checksums that a PNG reader rejects.
  return ~crc;
}

// Four bytes, most significant first, the byte order of PNG's length, size and checksum fields; 13
// becomes 00 00 00 0D.
std::string BigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// A PNG whose header claims `width` x `height` pixels and that holds none.
std::string ClaimedPng(std::uint32_t width, std::uint32_t height) {
  // The header chunk's type and its 13 data bytes, 4 for width, 4 for height and 5 more, which is
  // the count passed as its length below.
  const std::string header =
      "IHDR" + BigEndian(width) + BigEndian(height) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string data = "IDAT" + std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  // A chunk's checksum covers its type and data but not its length, which is why Crc32 gets header
  // and data, each starting with its type; the closing chunk has length 0, so only its type is
  // summed.
  return std::string("\x89PNG\r\n\x1A\n", 8) + BigEndian(13) + header + BigEndian(Crc32(header)) +
         BigEndian(8) + data + BigEndian(Crc32(data)) + BigEndian(0) + "IEND" + BigEndian(Crc32("IEND"));
}

// ScalePicture fits the longer side to the size asked and keeps the ratio: 640 x 480 at 300
// becomes 300 x 225, and 200 x 400 at 100 becomes 50 x 100. The claimed 9000 x 9000 file carries
// no pixel data, so kTooLarge there can come only from its header.
TEST(PictureScaler, ScalesValidPicturesAndRefusesBadOnesBeforeDecoding) {
  const std::string jpeg = vorel::test::MakePicture(640, 480, "jpg");
  const std::string png = vorel::test::MakePicture(200, 400, "png");
  // An empty fixture picture would turn every case into a refusal, so the test stops here instead.
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(png.empty());
  struct Case {
    std::string name, bytes;
    int size;
    catalog::ScaleError error;
    int width, height;
  };
  const Case cases[] = {
      {"jpeg down", jpeg, 300, catalog::ScaleError::kNone, 300, 225},
      {"png to jpeg", png, 100, catalog::ScaleError::kNone, 50, 100},
      {"garbage", "not a picture at all", 100, catalog::ScaleError::kInvalid, 0, 0},
      {"truncated jpeg", jpeg.substr(0, 200), 100, catalog::ScaleError::kInvalid, 0, 0},
      {"huge claimed", ClaimedPng(9000, 9000), 100, catalog::ScaleError::kTooLarge, 0, 0},
      {"size zero", jpeg, 0, catalog::ScaleError::kBadSize, 0, 0},
      {"size too big", jpeg, catalog::kMaxScaledSize + 1, catalog::ScaleError::kBadSize, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const catalog::ScaledPicture scaled = catalog::ScalePicture(c.bytes, c.size);
    EXPECT_EQ(scaled.error, c.error) << scaled.detail;
    // Refused cases carry no picture to check, only their error.
    if (c.error != catalog::ScaleError::kNone) continue;
    // The output is JPEG whatever came in, the PNG case included.
    EXPECT_EQ(catalog::PictureMimeType(scaled.jpeg), "image/jpeg");
    EXPECT_EQ(SizeOf(scaled.jpeg), std::make_pair(c.width, c.height));
  }
}

TEST(CoverArt, EmbeddedAndFolderPicturesScaledCachedAndRefused) {
  TempDir music("vorel-art-music");
  TempDir state("vorel-art-state");
  TempDir cache("vorel-art-cache");
  const fs::path root(music.path());
  const std::string jpeg = vorel::test::MakePicture(640, 480, "jpg");
  const std::string png = vorel::test::MakePicture(300, 600, "png");
  ASSERT_FALSE(jpeg.empty());
  AudioRecipe embedded;
  embedded.seconds = 1;
  embedded.tags = {"Artist", "Embedded", "With Picture", 1, 0};
  // The JPEG goes into the file's tags and is album A's only source of a cover.
  embedded.picture = jpeg;
  fs::create_directories(root / "A");
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "A" / "1.mp3", embedded));
  AudioRecipe plain;
  plain.seconds = 1;
  plain.tags = {"Artist", "Plain", "Folder Cover", 1, 0};
  fs::create_directories(root / "B");
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "B" / "1.mp3", plain));
  // Album B has no embedded picture, only this file beside its song.
  std::ofstream(root / "B" / "folder.png", std::ios::binary) << png;
  plain.tags = {"Artist", "Broken", "Broken Cover", 1, 0};
  fs::create_directories(root / "C");
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "C" / "1.mp3", plain));
  // A cover file that is found but is not a whole picture, so album C must answer kInvalid rather
  // than kNotFound.
  std::ofstream(root / "C" / "cover.jpg", std::ios::binary) << "\xFF\xD8\xFF but nothing more";
  // A cue sheet's tracks show the picture that their image embeds.
  fs::create_directories(root / "E");
  ASSERT_TRUE(vorel::test::MakeToneImage(root / "E" / "image.flac", AudioKind::kFlac, {66150, 66150}));
  {
    // The inner block closes the TagLib file after saving and before the library scans the folder.
    TagLib::FLAC::File image((root / "E" / "image.flac").c_str());
    auto picture = std::make_unique<TagLib::FLAC::Picture>();
    picture->setMimeType("image/png");
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setData(TagLib::ByteVector(png.data(), static_cast<unsigned int>(png.size())));
    image.addPicture(picture.release());  // the file owns its pictures
    ASSERT_TRUE(image.save());
  }
  // Both tracks point into image.flac, so the album Live has two songs that share one embedded
  // cover.
  std::ofstream(root / "E" / "image.cue")
      << "PERFORMER \"Singer\"\nTITLE \"Live\"\nFILE \"image.flac\" WAVE\n"
         "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:37\n";
  // Album D has neither an embedded nor a folder picture.
  plain.tags = {"Artist", "Bare", "No Cover", 1, 0};
  fs::create_directories(root / "D");
  ASSERT_TRUE(vorel::test::MakeAudioFile(root / "D" / "1.mp3", plain));

  catalog::LibrarySettings settings;
  settings.musicDirs = {music.path()};
  settings.indexFile = state.path() + "/index.sqlite";
  settings.watch = false;
  catalog::MusicLibrary library(settings, [](const std::string&) {});
  std::string error;
  ASSERT_TRUE(library.Start(error)) << error;
  // Albums are read only after the first scan has finished or the minute has run out.
  ASSERT_TRUE(library.WaitForScans(1, std::chrono::minutes(1)));
  const auto table = library.Albums();
  std::map<std::string, const catalog::AlbumEntry*> albums;
  for (const catalog::AlbumEntry& album : table->albums()) albums[album.name] = &album;
  // One album per folder, A to E, with the cue sheet's tracks forming the album Live.
  ASSERT_EQ(albums.size(), 5u);
  ASSERT_TRUE(albums["Live"]);
  EXPECT_EQ(albums["Live"]->songs.size(), 2u);
  EXPECT_EQ(albums["Live"]->artist, "Singer");
  EXPECT_TRUE(albums["With Picture"]->hasCover);
  EXPECT_TRUE(albums["Folder Cover"]->hasCover);
  EXPECT_FALSE(albums["No Cover"]->hasCover);

  // Scaled results are written under the cache folder given here.
  const catalog::CoverArt art(cache.path());
  const catalog::ArtAnswer first = art.Get(*table, albums["With Picture"]->id, 300);
  ASSERT_EQ(first.error, catalog::ArtError::kNone) << first.detail;
  // The first request scales and stores; the second, with the same id and size, must come from the
  // cache with identical bytes.
  EXPECT_FALSE(first.fromCache);
  EXPECT_EQ(first.contentType, "image/jpeg");
  EXPECT_EQ(SizeOf(first.bytes), std::make_pair(300, 225));
  const catalog::ArtAnswer second = art.Get(*table, albums["With Picture"]->id, 300);
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.bytes, first.bytes);
  // The cache lies under the cache folder, never in the music folder.
  EXPECT_FALSE(fs::is_empty(fs::path(cache.path()) / "covers"));
  // No .part file may be left anywhere in the music tree after the cache writes.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    EXPECT_NE(entry.path().extension(), ".part");

  // The original, unscaled, and a song's own id.
  const catalog::ArtAnswer original = art.Get(*table, albums["With Picture"]->id, 0);
  // A size of 0 returns the embedded bytes untouched.
  EXPECT_EQ(original.bytes, jpeg);
  // songs holds indexes into the song table, and the song's numeric id, written in decimal, is
  // also accepted as an art id.
  const std::uint32_t songIndex = albums["Folder Cover"]->songs[0];
  const std::string songId = std::to_string(table->songTable().songs()[songIndex].id);
  const catalog::ArtAnswer folder = art.Get(*table, songId, 120);
  ASSERT_EQ(folder.error, catalog::ArtError::kNone) << folder.detail;
  // The 300 x 600 folder PNG fitted to 120 is 60 x 120.
  EXPECT_EQ(SizeOf(folder.bytes), std::make_pair(60, 120));

  const catalog::ArtAnswer cue = art.Get(*table, albums["Live"]->id, 90);
  ASSERT_EQ(cue.error, catalog::ArtError::kNone) << cue.detail;
  // The same PNG, embedded in the image that the cue sheet names, fitted to 90 is 45 x 90.
  EXPECT_EQ(SizeOf(cue.bytes), std::make_pair(45, 90));

  // A broken cover is kInvalid, while a missing cover and ids that lead to no entry all answer
  // kNotFound.
  EXPECT_EQ(art.Get(*table, albums["Broken Cover"]->id, 100).error, catalog::ArtError::kInvalid);
  EXPECT_EQ(art.Get(*table, albums["No Cover"]->id, 100).error, catalog::ArtError::kNotFound);
  EXPECT_EQ(art.Get(*table, "al-0000000000000000", 100).error, catalog::ArtError::kNotFound);
  EXPECT_EQ(art.Get(*table, "12x", 100).error, catalog::ArtError::kNotFound);
}

}  // namespace
