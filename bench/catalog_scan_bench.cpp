// The scan layer of vorel-catalog, timed on one core (run by hand):
//   ReadTinyMp3 / ReadTinyFlac   ReadTrackFile over tagged files of a few frames (MP3
//                                32 kbit/s with an ID3v2.4 tag, FLAC with a Xiph
//                                comment), warm page cache; items/s is files per second
//   TagLibTinyMp3 / ...Flac      TagLib's FileRef on the same files (audio properties,
//                                fast style, and the tag's five names), the raw speed
//                                that the reader is measured against
//   WalkCollection               WalkFolder over 1,000 artists x 10 albums x 10 tracks
//                                (100,000 empty files in 11,001 folders); items/s is
//                                files per second
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/scan/folder_walk.h"
#include "catalog/scan/tag_reader.h"
#include "support/audio_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorel::test::AudioKind;
using vorel::test::AudioRecipe;
using vorel::test::TempDir;

// Number of fixture files made for each kind; the read loops cycle through all of them, so
// successive iterations read different files.
constexpr int kTinyFiles = 4000;

// `paths` and `relatives` are parallel: the same index names the same file, once in full and once
// under the folder; `dir` owns the folder that holds them.
struct TinyFiles {
  std::unique_ptr<TempDir> dir;
  std::vector<std::string> paths;      // full paths
  std::vector<std::string> relatives;  // under the folder
};

// Files are spread over 100 artist folders (i % 100), each with an Album subfolder; for example i
// = 205 gives "歌手 5/Album/205 Song." plus the kind's extension, with track 6. If any file cannot
// be made, an empty TinyFiles is returned, which ReadTiny reports as an error.
TinyFiles MakeTinyFiles(AudioKind kind) {
  TinyFiles files;
  files.dir = std::make_unique<TempDir>("catalog-scan-bench");
  AudioRecipe recipe;
  recipe.kind = kind;
  recipe.seconds = 0.1;
  recipe.bitrateKbps = 32;
  recipe.sampleRate = 22050;
  recipe.channels = 1;
  for (int i = 0; i < kTinyFiles; ++i) {
    const std::string relative = "歌手 " + std::to_string(i % 100) + "/Album/" + std::to_string(i) +
                                 " Song." + std::string(vorel::test::AudioKindExtension(kind));
    const fs::path path = fs::path(files.dir->path()) / relative;
    fs::create_directories(path.parent_path());
    // Odd i get the CJK artist and even i the one with an umlaut, so both non-ASCII forms are
    // read; the track number runs from 1 to 10.
    recipe.tags = {i % 2 ? "张学友" : "Motörhead", "Song " + std::to_string(i), "Album", i % 10 + 1};
    if (!vorel::test::MakeAudioFile(path, recipe)) return {};
    files.paths.push_back(path.string());
    files.relatives.push_back(relative);
  }
  return files;
}

// Both statics are built on the first call, whichever kind is asked for, and are reused by every
// later benchmark, so making the files stays outside every timed loop.
const TinyFiles& Tiny(AudioKind kind) {
  static const TinyFiles mp3 = MakeTinyFiles(AudioKind::kMp3);
  static const TinyFiles flac = MakeTinyFiles(AudioKind::kFlac);
  return kind == AudioKind::kMp3 ? mp3 : flac;
}

void ReadTiny(benchmark::State& state, AudioKind kind) {
  const TinyFiles& files = Tiny(kind);
  if (files.paths.empty()) {
    state.SkipWithError("could not make the files");
    return;
  }
  std::size_t next = 0;
  std::size_t skipped = 0;
  for (auto _ : state) {
    const catalog::ReadResult result = catalog::ReadTrackFile(files.paths[next], files.relatives[next]);
    // A skipped read is only counted here, and the run is flagged after the loop ends.
    skipped += result.skip != catalog::SkipReason::kNone;
    benchmark::DoNotOptimize(result);
    // Wraps to 0 after the last file, so runs longer than kTinyFiles iterations reread from the
    // start.
    next = (next + 1) % files.paths.size();
  }
  if (skipped > 0) state.SkipWithError("files were skipped");
  // One file per iteration, so items/s is files per second.
  state.SetItemsProcessed(state.iterations());
}

void TagLibTiny(benchmark::State& state, AudioKind kind) {
  const TinyFiles& files = Tiny(kind);
  std::size_t next = 0;
  for (auto _ : state) {
    // The second argument asks TagLib to read audio properties, in its Fast style.
    TagLib::FileRef ref(files.paths[next].c_str(), true, TagLib::AudioProperties::Fast);
    if (ref.isNull() || !ref.audioProperties()) {
      state.SkipWithError("TagLib could not read a file");
      return;
    }
    // Each of the five values goes through DoNotOptimize, so the reads cannot be optimized away.
    benchmark::DoNotOptimize(ref.audioProperties()->lengthInMilliseconds());
    benchmark::DoNotOptimize(ref.tag()->artist().to8Bit(true));
    benchmark::DoNotOptimize(ref.tag()->title().to8Bit(true));
    benchmark::DoNotOptimize(ref.tag()->album().to8Bit(true));
    benchmark::DoNotOptimize(ref.tag()->track());
    next = (next + 1) % files.paths.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadTinyMp3(benchmark::State& state) { ReadTiny(state, AudioKind::kMp3); }
void BM_ReadTinyFlac(benchmark::State& state) { ReadTiny(state, AudioKind::kFlac); }
void BM_TagLibTinyMp3(benchmark::State& state) { TagLibTiny(state, AudioKind::kMp3); }
void BM_TagLibTinyFlac(benchmark::State& state) { TagLibTiny(state, AudioKind::kFlac); }

// The 1,000 × 10 × 10 tree is built once, before the timed loop; each iteration walks all of it
// and counts files through the callback.
void BM_WalkCollection(benchmark::State& state) {
  TempDir dir("catalog-walk-bench");
  for (int artist = 0; artist < 1000; ++artist) {
    for (int album = 0; album < 10; ++album) {
      const fs::path folder =
          fs::path(dir.path()) / ("Artist " + std::to_string(artist)) / ("Album " + std::to_string(album));
      fs::create_directories(folder);
      // The temporary ofstream creates an empty file and closes it at the end of the statement.
      for (int track = 0; track < 10; ++track) std::ofstream(folder / (std::to_string(track) + " Song.mp3"));
    }
  }
  std::size_t files = 0;
  for (auto _ : state) {
    // Reset on each walk, so after the loop `files` holds the count from the last walk only.
    files = 0;
    std::string error;
    catalog::WalkFolder(
        dir.path(), {}, [&](catalog::WalkedFile&&) { ++files; }, nullptr, error);
  }
  if (files != 100000) state.SkipWithError("the walk missed files");
  // Items are iterations times files per walk, so items/s is files per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files));
}

BENCHMARK(BM_ReadTinyMp3);
BENCHMARK(BM_TagLibTinyMp3);
BENCHMARK(BM_ReadTinyFlac);
BENCHMARK(BM_TagLibTinyFlac);
// One walk takes long, so times are reported in milliseconds and the benchmark runs for at least 2
// seconds.
BENCHMARK(BM_WalkCollection)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
