// The collection's albums at scale: building the album table of 100,000 songs (1,000
// artists x 100 albums... of 10 songs each, with album artists, years and genres), the
// album lists and random picks on it, and reading a scaled cover from the disk cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/art/cover_art.h"
#include "catalog/library/music_library.h"
#include "catalog/search/album_table.h"
#include "catalog/text/fold.h"
#include "support/audio_fixture.h"
#include "support/temp_dir.h"

namespace {

// Songs per table: index i gives album i/10 and artist album/10, so 10 songs an album, 10 albums
// an artist, 10,000 albums and 1,000 artists.
constexpr int kSongs = 100'000;

std::shared_ptr<const catalog::SongTable> Songs() {
  // Built once, on the first call, and shared by every benchmark, so no timed loop pays for it.
  static const std::shared_ptr<const catalog::SongTable> table = [] {
    std::vector<catalog::FilePtr> files;
    files.reserve(kSongs);
    const char* genres[] = {"Rock", "Pop", "Jazz; Blues", "Classical", "电子"};
    for (int i = 0; i < kSongs; ++i) {
      // Example: i = 12345 gives album 1234, artist 123, "The Artist 123" (123 % 3 == 0), no album
      // artist (123 % 7 == 4), track 6, year 1994, genre "电子" and path "A123/B1234/5.mp3".
      const int album = i / 10, artist = album / 10;
      catalog::Track track;
      track.artist = (artist % 3 == 0 ? "The Artist " : "歌手 ") + std::to_string(artist);
      track.albumArtist = artist % 7 == 0 ? "Various Artists" : "";
      track.title = "Song " + std::to_string(i);
      track.album = "Album " + std::to_string(album);
      track.trackNumber = i % 10 + 1;
      track.durationMs = 180'000;
      track.bitrateKbps = 320;
      track.sampleRate = 44100;
      // Years run 1960 to 2019, repeating every 60 albums.
      track.year = 1960 + album % 60;
      track.genre = genres[album % 5];
      const std::string path =
          "A" + std::to_string(artist) + "/B" + std::to_string(album) + "/" + std::to_string(i % 10) + ".mp3";
      auto file = std::make_shared<catalog::FileRecord>(
          1, path, 1000, 1, track,
          catalog::FoldedNames{catalog::FoldForSearch(track.artist), catalog::FoldForSearch(track.title),
                               catalog::FoldForSearch(track.album)});
      // Ids start at 1; createdNs follows the song index.
      file->id = i + 1;
      file->createdNs = i;
      files.push_back(std::move(file));
    }
    // The one folder entry carries the same 1 that every record was given.
    return catalog::SongTable::Build(files, {{1, "/music", ""}});
  }();
  return table;
}

void BM_AlbumTableBuild(benchmark::State& state) {
  const auto songs = Songs();
  for (auto _ : state) benchmark::DoNotOptimize(catalog::AlbumTable::Build(songs));
  // One more build, outside the timed loop, only to report the album count.
  state.counters["albums"] = static_cast<double>(catalog::AlbumTable::Build(songs)->albums().size());
}
BENCHMARK(BM_AlbumTableBuild)->Unit(benchmark::kMillisecond);

void BM_AlbumList(benchmark::State& state) {
  const auto table = catalog::AlbumTable::Build(Songs());
  catalog::AlbumQuery query;
  // DenseRange(0, 4) below runs this once per order value 0 to 4.
  query.order = static_cast<catalog::AlbumOrder>(state.range(0));
  query.count = 50;
  query.offset = 500;
  // Years 1970 to 1990 hold for album % 60 in 10..30, and "Jazz; Blues" for album % 5 == 2; both
  // hold for 4 albums in 60 (12, 17, 22, 27), about 667 of 10,000.
  query.fromYear = 1970;
  query.toYear = 1990;
  query.genre = "jazz";
  for (auto _ : state) benchmark::DoNotOptimize(table->AlbumList(query));
}
BENCHMARK(BM_AlbumList)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_RandomAlbums(benchmark::State& state) {
  const auto table = catalog::AlbumTable::Build(Songs());
  std::uint64_t seed = 1;
  // The seed changes each iteration, so no two picks share one.
  for (auto _ : state) benchmark::DoNotOptimize(table->RandomAlbums(50, ++seed));
}
BENCHMARK(BM_RandomAlbums)->Unit(benchmark::kMicrosecond);

void BM_RandomSongs(benchmark::State& state) {
  const auto table = catalog::AlbumTable::Build(Songs());
  std::uint64_t seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(table->RandomSongs(50, {}, ++seed));
}
BENCHMARK(BM_RandomSongs)->Unit(benchmark::kMicrosecond);

void BM_CachedCover(benchmark::State& state) {
  vorel::test::TempDir music("vorel-bench-art"), index("vorel-bench-art-index"),
      cache("vorel-bench-art-cache");
  vorel::test::AudioRecipe recipe;
  recipe.seconds = 1;
  recipe.tags = {"Artist", "Song", "Album", 1, 0};
  // One real file with a 1200 px picture, so there is a cover to scale.
  recipe.picture = vorel::test::MakePicture(1200, 1200, "jpg");
  if (!vorel::test::MakeAudioFile(std::filesystem::path(music.path()) / "1.mp3", recipe)) {
    state.SkipWithError("cannot make the file");
    return;
  }
  catalog::LibrarySettings settings;
  settings.musicDirs = {music.path()};
  settings.indexFile = index.path() + "/index.sqlite";
  settings.watch = false;
  catalog::MusicLibrary library(settings, [](const std::string&) {});
  std::string error;
  // Waits for the first scan, so the album table holds the file.
  if (!library.Start(error) || !library.WaitForScans(1, std::chrono::minutes(1))) {
    state.SkipWithError("no library");
    return;
  }
  const auto table = library.Albums();
  const catalog::CoverArt art(cache.path());
  const std::string id = table->albums().front().id;
  // This first call scales and writes the cover, so the loop times only cache reads.
  art.Get(*table, id, 300);  // made once, cached
  for (auto _ : state) {
    const catalog::ArtAnswer answer = art.Get(*table, id, 300);
    // Marks the run as failed if a read ever misses the cache.
    if (!answer.fromCache) state.SkipWithError("not from the cache");
    benchmark::DoNotOptimize(answer.bytes.data());
  }
}
BENCHMARK(BM_CachedCover)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
