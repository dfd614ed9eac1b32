// vorel-catalog at the scale of a large collection, timed by hand (not a Google Benchmark
// run: one scan of 100,000 files is the measurement):
//
//   catalog_scale_bench [--songs N] [--collection DIR] [--readers N] [--scan-only]
//
// Makes (or reuses) a collection of N tagged tiny files (default 100,000: 1,000 artists x
// 10 albums x 10 tracks, Chinese and Latin names, eight MP3 and two FLAC per album, a few
// frames each) and measures, with a warm page cache:
//   read floor     open, read whole and close every file of the collection on one
//                  thread: the files per second that no scan can beat
//   first scan     a new index built by the library layer: files per second, and its
//                  ratio to the read floor (goal: at least 0.25)
//   rescan         of the unchanged collection, with the service running
//   restart        a new start on the same index: opening and loading it, then its scan
//   search         keyword searches on the snapshot (in the service) and over HTTPS
//                  through the real service with a kept-alive connection: median and
//                  99th percentile per class of keyword (goal: p99 under 5 ms in the
//                  service for every class), from narrow words to a single letter or
//                  character that half the collection holds, a keyword of one word
//                  written 1,300 times, and, on a table of as many songs built in
//                  memory, a letter and a character that every song holds
//   search3        the Subsonic API's search3 through its router in the service (login,
//                  search, the XML answer; goal: p99 under 5 ms) and over HTTPS, for the
//                  same keywords and for the empty query of a client copying the whole
//                  collection 500 songs at a time
//   browsing       getAlbumList2 random (20 and 500 albums), getArtists, getIndexes,
//                  getMusicDirectory of the last album's folder, and a cached
//                  getCoverArt (size 300 of a 1000 px cover.jpg in the first album's
//                  folder) through the router in the service (goals: under 20 ms for the
//                  lists, under 5 ms for the cover)
//   memory, disk   the service's resident memory with the collection indexed, the index
//                  file's size
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/library/music_library.h"
#include "catalog/search/song_search.h"
#include "catalog/subsonic/collection_nodes.h"
#include "catalog/subsonic/subsonic_router.h"
#include "catalog/text/fold.h"
#include "catalog/users/authenticator.h"
#include "catalog/users/user_data.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr const char* kSurnames[] = {"王", "李", "張", "刘", "陳", "杨", "黄", "赵", "吴", "周"};
constexpr const char* kGiven[] = {"伟", "芳", "娜", "敏", "静", "麗", "强", "磊", "军", "洋"};
constexpr const char* kLatin[] = {"River",  "Stone", "Night",  "Glass", "Echo",
                                  "Velvet", "Iron",  "Silver", "Paper", "Neon"};
constexpr const char* kCjkWords[] = {"花",   "月光", "夜曲", "海風", "春天",
                                     "星空", "雨",   "故鄉", "青春", "旅程"};
constexpr const char* kLatinWords[] = {"Love",   "Rain",  "Fire", "Dream", "Ocean",
                                       "Summer", "Light", "Road", "Heart", "Sky"};

std::string ArtistName(int artist) {
  if (artist % 2 == 0) {
    return std::string(kSurnames[artist % 10]) + kGiven[(artist / 10) % 10] + kGiven[(artist / 100) % 10];
  }
  return std::string("The ") + kLatin[artist % 10] + " " + kLatin[(artist / 10) % 10] + " " +
         std::to_string(artist / 100);
}

// Makes the collection unless a finished one is there already.
bool MakeCollection(const fs::path& root, int songs) {
  const fs::path done = root / (".complete-" + std::to_string(songs));
  if (fs::exists(done)) return true;
  fs::remove_all(root);
  const auto start = Clock::now();
  vorel::test::AudioRecipe recipe;
  recipe.seconds = 0.1;
  recipe.bitrateKbps = 32;
  recipe.sampleRate = 22050;
  recipe.channels = 1;
  for (int i = 0; i < songs; ++i) {
    const int artist = i / 100, album = (i / 10) % 10, track = i % 10;
    const bool cjk = artist % 2 == 0;
    const std::string artistName = ArtistName(artist);
    const std::string albumName =
        cjk ? "专辑 " + std::to_string(album + 1) : "Album " + std::to_string(album + 1);
    const std::string title = cjk ? std::string(kCjkWords[(i / 7) % 10]) + "之歌 " + std::to_string(i)
                                  : std::string(kLatinWords[(i / 7) % 10]) + " Song " + std::to_string(i);
    recipe.kind = track < 8 ? vorel::test::AudioKind::kMp3 : vorel::test::AudioKind::kFlac;
    recipe.tags = {artistName, title, albumName, track + 1};
    const fs::path file = root / artistName / albumName /
                          (std::to_string(track + 1) + " " + title + "." +
                           std::string(vorel::test::AudioKindExtension(recipe.kind)));
    fs::create_directories(file.parent_path());
    if (!vorel::test::MakeAudioFile(file, recipe)) return false;
    if (i % 10000 == 9999) std::fprintf(stderr, "made %d files\n", i + 1);
  }
  std::ofstream(done) << "";
  std::fprintf(stderr, "made the collection in %.0f s\n", Seconds(Clock::now() - start));
  return true;
}

// Reads every file once, so that the page cache holds the collection.
std::uintmax_t WarmPageCache(const fs::path& root) {
  std::uintmax_t bytes = 0;
  std::vector<char> buffer(1 << 16);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
      bytes += in.gcount();
  }
  return bytes;
}

// Opens, reads whole and closes every file under `root` (listed beforehand, untimed); the
// files per second.
double ReadFloor(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::vector<char> buffer(1 << 16);
  const auto start = Clock::now();
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  return static_cast<double>(files.size()) / Seconds(Clock::now() - start);
}

struct Percentiles {
  double median;
  double p99;
};

Percentiles Of(std::vector<double> samples) {
  if (samples.empty()) return {0, 0};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

long ResidentKilobytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct KeywordClass {
  const char* name;
  std::vector<std::string> keywords;
};

std::string Repeated(const std::string& word, int times) {
  std::string keyword;
  for (int i = 0; i < times; ++i) keyword += (i ? " " : "") + word;
  return keyword;
}

// Searches `table` for each keyword of each class, up to 200 times each or until two
// seconds have gone by for the class (a slow class still gets one run per keyword), and
// prints the median and the 99th percentile.
void TimeSearches(const catalog::SongTable& table, const std::vector<KeywordClass>& classes) {
  for (const KeywordClass& c : classes) {
    std::vector<double> ms;
    std::size_t matches = 0;
    const auto classStart = Clock::now();
    for (int run = 0; run < 200 && (run == 0 || Seconds(Clock::now() - classStart) < 2); ++run) {
      for (const std::string& keyword : c.keywords) {
        const auto t = Clock::now();
        const auto page = catalog::SearchSongs(table, "", keyword, 0, 10);
        ms.push_back(Seconds(Clock::now() - t) * 1000);
        matches += page.matchCount;
      }
    }
    const Percentiles p = Of(ms);
    std::printf("  %-24s median %8.3f ms, p99 %8.3f ms (%.0f matches per keyword, %zu runs)\n", c.name,
                p.median, p.p99, static_cast<double>(matches) / static_cast<double>(ms.size()), ms.size());
  }
}

// A table of `songs` songs built in memory, every one of which holds the word "a" and
// the character 歌 (the broadest keywords there can be).
std::shared_ptr<const catalog::SongTable> BroadTable(int songs) {
  std::vector<catalog::FilePtr> files;
  files.reserve(static_cast<std::size_t>(songs));
  for (int i = 0; i < songs; ++i) {
    const std::string artist = ArtistName(i / 100);
    const std::string title = (i % 2 ? "A " + std::string(kLatinWords[(i / 7) % 10])
                                     : std::string(kCjkWords[(i / 7) % 10]) + "之歌 A") +
                              " " + std::to_string(i);
    const std::string album = (i % 2 ? "Album 歌 " : "专辑 ") + std::to_string((i / 10) % 10 + 1);
    catalog::Track track;
    track.artist = artist;
    track.title = title;
    track.album = album;
    track.trackNumber = i % 10 + 1;
    track.durationMs = 180'000;
    track.bitrateKbps = 320;
    track.sampleRate = 44100;
    auto file = std::make_shared<catalog::FileRecord>(
        1, std::to_string(i) + ".mp3", 1000, 1, track,
        catalog::FoldedNames{catalog::FoldForSearch(artist), catalog::FoldForSearch(title),
                             catalog::FoldForSearch(album)});
    file->id = i + 1;
    files.push_back(std::move(file));
  }
  return catalog::SongTable::Build(files, {{1, "/music", ""}});
}

// The media routes, which search3 never asks: every address is not found.
class NoMedia : public catalog::front::Router {
 public:
  catalog::front::Routed Route(const catalog::front::Request&) override {
    catalog::front::Routed routed;
    routed.now = catalog::front::TextAnswer(404, "Not found\n");
    return routed;
  }
  void Answered(const catalog::front::Request*, int) override {}
};

const char* kBenchUser = "bench";
const char* kBenchPassword = "bench-password";

// The search3 targets of each class: its keywords, 20 songs a page.
std::string Search3Target(const std::string& keyword, const std::string& page = "&songCount=20") {
  return "/rest/search3?u=" + std::string(kBenchUser) + "&p=" + kBenchPassword +
         "&query=" + vorel::test::PercentEncodeBytes(keyword) + page;
}

// Times search3 through the API's router on `library`, as the front runs it (the login on
// the connection's thread, the search and its answer on the pool).
void TimeSearch3InService(catalog::MusicLibrary& library, const std::string& stateDir,
                          const std::string& indexFile, const std::vector<KeywordClass>& classes) {
  std::string error;
  auto box = catalog::PasswordBox::Open(stateDir + "/password.key", error);
  auto store = box ? catalog::UserStore::Open(indexFile, std::move(*box), error) : std::nullopt;
  if (!store || !store->Add(kBenchUser, kBenchPassword).ok()) {
    std::fprintf(stderr, "cannot add the user: %s\n", error.c_str());
    return;
  }
  catalog::Authenticator authenticator(std::move(*store));
  const auto data = catalog::UserData::Open(indexFile, error);
  if (!data) {
    std::fprintf(stderr, "cannot open the users' data: %s\n", error.c_str());
    return;
  }
  NoMedia media;
  catalog::subsonic::ApiSettings settings{"bench", {{1, "music", ""}}, stateDir + "/cache"};
  catalog::subsonic::SubsonicRouter router(library, media, authenticator, *data, settings);
  const auto time = [&router](const std::string& target) {
    catalog::front::Request request;
    request.method = "GET";
    request.target = target;
    request.peer = "127.0.0.1";
    const auto t = Clock::now();
    catalog::front::Routed routed = router.Route(request);
    const catalog::front::Answer answer = routed.cpuWork ? routed.cpuWork() : std::move(*routed.now);
    const double ms = Seconds(Clock::now() - t) * 1000;
    return answer.body.find("status=\"ok\"") == std::string::npos ? -1.0 : ms;
  };
  std::vector<KeywordClass> all = classes;
  all.push_back({"empty query, 500 a page", {""}});
  for (const KeywordClass& c : all) {
    std::vector<double> ms;
    const auto classStart = Clock::now();
    for (int run = 0; run < 200 && (run == 0 || Seconds(Clock::now() - classStart) < 2); ++run) {
      for (const std::string& keyword : c.keywords) {
        const std::string target =
            c.keywords.size() == 1 && keyword.empty()
                ? Search3Target("", "&songCount=500&songOffset=" + std::to_string(run * 500))
                : Search3Target(keyword);
        const double took = time(target);
        if (took < 0) {
          std::fprintf(stderr, "search3 failed\n");
          return;
        }
        ms.push_back(took);
      }
    }
    const Percentiles p = Of(ms);
    std::printf("  %-24s median %8.3f ms, p99 %8.3f ms (%zu runs)\n", c.name, p.median, p.p99, ms.size());
  }

  // Browsing: album lists, the artists' index and a cover already scaled.
  const std::string login = "u=" + std::string(kBenchUser) + "&p=" + kBenchPassword;
  const auto browse = [&time](const char* name, const std::string& target) {
    std::vector<double> ms;
    for (int run = 0; run < 200; ++run) {
      const double took = time(target);
      if (took < 0) {
        std::fprintf(stderr, "%s failed\n", name);
        return;
      }
      ms.push_back(took);
    }
    const Percentiles p = Of(ms);
    std::printf("  %-24s median %8.3f ms, p99 %8.3f ms (%zu runs)\n", name, p.median, p.p99, ms.size());
  };
  const auto albums = library.Albums();
  std::printf("browsing in the service, %zu albums of %zu artists:\n", albums->albums().size(),
              albums->artists().size());
  browse("getAlbumList2 random 20", "/rest/getAlbumList2?" + login + "&type=random&size=20");
  browse("getAlbumList2 random 500", "/rest/getAlbumList2?" + login + "&type=random&size=500");
  browse("getAlbumList2 by name",
         "/rest/getAlbumList2?" + login + "&type=alphabeticalByName&size=20&offset=5000");
  browse("getArtists", "/rest/getArtists?" + login);
  browse("getIndexes", "/rest/getIndexes?" + login);
  browse("getMusicDirectory",
         "/rest/getMusicDirectory?" + login + "&id=" +
             catalog::subsonic::FolderId(
                 library.musicFolders().front().id,
                 ArtistName(static_cast<int>(library.Snapshot()->songs().size() / 100) - 1) + "/Album 10"));
  const auto covered = std::find_if(albums->albums().begin(), albums->albums().end(),
                                    [](const catalog::AlbumEntry& album) { return album.hasCover; });
  if (covered == albums->albums().end()) {
    std::fprintf(stderr, "no album has a cover\n");
  } else {
    std::vector<double> ms;
    for (int run = 0; run < 201; ++run) {
      catalog::front::Request request;
      request.method = "GET";
      request.target = "/rest/getCoverArt?" + login + "&id=" + covered->id + "&size=300";
      request.peer = "127.0.0.1";
      const auto t = Clock::now();
      catalog::front::Routed routed = router.Route(request);
      const catalog::front::Answer answer = routed.cpuWork ? routed.cpuWork() : std::move(*routed.now);
      const double took = Seconds(Clock::now() - t) * 1000;
      if (answer.body.size() < 3 || answer.body.compare(0, 3, "\xFF\xD8\xFF") != 0) {
        std::fprintf(stderr, "getCoverArt failed: %s\n", answer.body.substr(0, 200).c_str());
        break;
      }
      if (run == 0) {
        std::printf("  %-24s %8.3f ms (scaled and written to the cache)\n", "getCoverArt first", took);
      } else {
        ms.push_back(took);
      }
    }
    if (!ms.empty()) {
      const Percentiles p = Of(ms);
      std::printf("  %-24s median %8.3f ms, p99 %8.3f ms (%zu runs)\n", "getCoverArt cached", p.median, p.p99,
                  ms.size());
    }
  }

  // The users' data: stars, plays, the starred list, the lists of albums played and a
  // playlist, each of kStarred songs.
  constexpr std::size_t kStarred = 1000;
  const auto songs = library.Snapshot();
  const std::string auth = "u=" + std::string(kBenchUser) + "&p=" + kBenchPassword;
  std::vector<double> stars;
  std::string playlistSongs;
  for (std::size_t i = 0; i < kStarred && i < songs->songs().size(); ++i) {
    const std::string id = std::to_string(songs->songs()[i * (songs->songs().size() / kStarred)].id);
    playlistSongs += "&songId=" + id;
    stars.push_back(time("/rest/star?" + auth + "&id=" + id));
    time("/rest/scrobble?" + auth + "&id=" + id);
  }
  const auto report = [](const char* name, const std::vector<double>& ms) {
    if (std::find_if(ms.begin(), ms.end(), [](double each) { return each < 0; }) != ms.end()) {
      std::fprintf(stderr, "%s failed\n", name);
      return;
    }
    const Percentiles p = Of(ms);
    std::printf("  %-24s median %8.3f ms, p99 %8.3f ms (%zu runs)\n", name, p.median, p.p99, ms.size());
  };
  std::printf("the users' data in the service, %zu songs starred, played and in a playlist:\n", kStarred);
  report("star (one song)", stars);
  std::vector<double> starred;
  for (int run = 0; run < 50; ++run) starred.push_back(time("/rest/getStarred2?" + auth));
  report("getStarred2", starred);
  // Each album carries the user's plays of its songs.
  for (const std::string type : {"frequent", "recent", "alphabeticalByName"}) {
    std::vector<double> lists;
    for (int run = 0; run < 50; ++run) {
      lists.push_back(time("/rest/getAlbumList2?" + auth + "&type=" + type + "&size=500"));
    }
    report(("getAlbumList2 " + type + " 500").c_str(), lists);
  }
  catalog::front::Request create;
  create.method = "POST";
  create.target = "/rest/createPlaylist?" + auth + "&name=bench";
  create.form = playlistSongs.substr(1);
  create.peer = "127.0.0.1";
  catalog::front::Routed made = router.Route(create);
  const std::string answer = made.cpuWork ? made.cpuWork().body : std::string();
  const std::size_t mark = answer.find("<playlist id=\"");
  const std::string playlist = mark == std::string::npos ? std::string() : answer.substr(mark + 14);
  const std::string playlistId = playlist.substr(0, playlist.find('"'));
  std::vector<double> gets;
  for (int run = 0; run < 50; ++run) gets.push_back(time("/rest/getPlaylist?" + auth + "&id=" + playlistId));
  report("getPlaylist", gets);
  std::vector<double> annotated;
  for (int run = 0; run < 50; ++run) {
    annotated.push_back(time(Search3Target("", "&songCount=500&songOffset=" + std::to_string(run * 500))));
  }
  report("search3 empty, 500 a page, with stars", annotated);
}

}  // namespace

int main(int argc, char** argv) {
  int songs = 100000;
  int readers = 0;
  bool scanOnly = false;
  std::string collectionDir = (fs::temp_directory_path() / "vorel-bench-collection").string();
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--scan-only") {
      scanOnly = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (option == "--songs") songs = std::atoi(argv[i + 1]);
    if (option == "--collection") collectionDir = argv[i + 1];
    if (option == "--readers") readers = std::atoi(argv[i + 1]);
    ++i;
  }
  const fs::path root = collectionDir + "-" + std::to_string(songs);
  if (!MakeCollection(root, songs)) {
    std::fprintf(stderr, "cannot make the collection\n");
    return 1;
  }
  // One album with a cover file, for the cover art timing.
  const fs::path cover = root / ArtistName(0) / "专辑 1" / "cover.jpg";
  if (!fs::exists(cover))
    std::ofstream(cover, std::ios::binary) << vorel::test::MakePicture(1000, 1000, "jpg");
  std::printf("collection: %d files in %s (%.1f MB read to warm the page cache)\n", songs, root.c_str(),
              static_cast<double>(WarmPageCache(root)) / 1e6);

  const double floor = ReadFloor(root);
  std::printf("read floor: %.0f files/s (open, read, close on one thread)\n", floor);

  vorel::test::TempDir state("vorel-bench-state");
  catalog::LibrarySettings settings;
  settings.musicDirs = {root.string()};
  settings.indexFile = state.path() + "/index.sqlite";
  settings.readers = readers;
  const catalog::LogSink quiet = [](const std::string& line) {
    if (line.rfind("scanning", 0) == 0 || line.find("done") != std::string::npos) {
      std::fprintf(stderr, "  %s\n", line.c_str());
    }
  };

  const std::vector<KeywordClass> classes = {
      {"one word (Latin)", {"love", "rain", "dream", "ocean", "heart"}},
      {"two words", {"love song", "river stone", "月光 之歌", "王 专辑", "night 42"}},
      {"CJK", {"花", "夜曲", "张伟", "春天", "故乡"}},
      {"Latin", {"The Velvet", "Silver Echo", "Summer Song 12345", "neon paper", "glass"}},
      {"one letter (half)", {"s", "a", "t"}},
      {"one CJK char (half)", {"歌", "之", "专"}},
      {"digits", {"7", "42", "12345", "album 3"}},
      {"broad pairs", {"song 5", "album s", "之歌 专辑", "the song"}},
      {"many words", {"the river stone 3 album 4 love song 31 a b c d e f g h i j k"}},
      {"one word x1300", {Repeated("go", 1300), Repeated("歌", 1300)}},
      {"no match", {"zzzz", "夜曲 zzzz", "qqq 42"}},
  };
  const std::vector<KeywordClass> broadClasses = {
      {"one letter (every song)", {"a"}},
      {"one CJK char (every)", {"歌"}},
      {"both (every song)", {"a 歌"}},
  };

  {
    catalog::MusicLibrary library(settings, quiet);
    std::string error;
    const auto start = Clock::now();
    if (!library.Start(error) || !library.WaitForScans(1, std::chrono::minutes(30))) {
      std::fprintf(stderr, "first scan failed: %s\n", error.c_str());
      return 1;
    }
    const double firstScan = Seconds(Clock::now() - start);
    const auto snapshot = library.Snapshot();
    std::printf(
        "first scan: %.2f s, %.0f files/s (%zu songs, %zu files), %.2fx the read floor (goal: 0.25x)\n",
        firstScan, songs / firstScan, snapshot->songs().size(), snapshot->fileCount(),
        songs / firstScan / floor);
    if (scanOnly) return 0;

    library.Rescan();
    if (!library.WaitForScans(2, std::chrono::minutes(5))) return 1;
    std::printf("rescan of the unchanged collection: %.3f s\n", library.lastScan().seconds);

    std::printf("search in the service (snapshot of %zu songs), up to 200 runs per keyword:\n",
                snapshot->songs().size());
    TimeSearches(*snapshot, classes);
    std::vector<double> empty;
    for (int run = 0; run < 200; ++run) {
      const auto t = Clock::now();
      catalog::SearchSongs(*snapshot, "", "", 5000, 10);
      empty.push_back(Seconds(Clock::now() - t) * 1000);
    }
    std::printf("  %-24s median %8.3f ms, p99 %8.3f ms\n", "empty, page 500", Of(empty).median,
                Of(empty).p99);
    std::printf("search3 of the Subsonic API in the service, up to 200 runs per keyword:\n");
    TimeSearch3InService(library, state.path(), settings.indexFile, classes);
  }
  {
    const auto broad = BroadTable(songs);
    std::printf("search in the service, a table of %zu songs made in memory:\n", broad->songs().size());
    TimeSearches(*broad, broadClasses);
  }

  {
    catalog::MusicLibrary library(settings, quiet);
    std::string error;
    const auto start = Clock::now();
    if (!library.Start(error)) return 1;
    const double opened = Seconds(Clock::now() - start);
    if (!library.WaitForScans(1, std::chrono::minutes(5))) return 1;
    std::printf("restart: index opened, loaded and published in %.3f s; its scan took %.3f s\n", opened,
                library.lastScan().seconds);
  }
  std::printf("index file: %.1f MB\n", static_cast<double>(fs::file_size(settings.indexFile)) / 1e6);

  // The real service on the same index, over HTTPS.
  vorel::test::CatalogServer server(
      {{root.string()}, {"--index", settings.indexFile}, 10, state.path(), true});
  if (!server.running()) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  std::printf("service resident memory with %d files indexed: %.1f MB\n", songs,
              static_cast<double>(ResidentKilobytes(server.pid())) / 1024);
  httplib::SSLClient client("localhost", server.port());
  client.set_ca_cert_path(server.caFile().c_str());
  client.enable_server_certificate_verification(true);
  client.set_url_encode(false);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as libcurl, the program's client, does
  std::printf("search over HTTPS (kept-alive connection), up to 50 runs per keyword:\n");
  for (const KeywordClass& c : classes) {
    std::vector<double> ms;
    const auto classStart = Clock::now();
    for (int run = 0; run < 50 && (run == 0 || Seconds(Clock::now() - classStart) < 2); ++run) {
      for (const std::string& keyword : c.keywords) {
        const std::string target = "/?kw=" + vorel::test::PercentEncodeBytes(keyword) + "&lx=kuwo";
        if (target.size() > 8000) continue;  // past what a request line may hold
        const auto t = Clock::now();
        const auto res = client.Get(target.c_str());
        ms.push_back(Seconds(Clock::now() - t) * 1000);
        if (!res || res->status != 200) {
          std::fprintf(stderr, "search failed\n");
          return 1;
        }
      }
    }
    const Percentiles p = Of(ms);
    std::printf("  %-24s median %8.3f ms, p99 %8.3f ms\n", c.name, p.median, p.p99);
  }
  // The user added above is in the index that the service opened.
  std::printf("search3 over HTTPS (kept-alive connection), up to 50 runs per keyword:\n");
  for (const KeywordClass& c : classes) {
    std::vector<double> ms;
    const auto classStart = Clock::now();
    for (int run = 0; run < 50 && (run == 0 || Seconds(Clock::now() - classStart) < 2); ++run) {
      for (const std::string& keyword : c.keywords) {
        const std::string target = Search3Target(keyword);
        if (target.size() > 8000) continue;
        const auto t = Clock::now();
        const auto res = client.Get(target.c_str());
        ms.push_back(Seconds(Clock::now() - t) * 1000);
        if (!res || res->status != 200 || res->body.find("status=\"ok\"") == std::string::npos) {
          std::fprintf(stderr, "search3 failed\n");
          return 1;
        }
      }
    }
    const Percentiles p = Of(ms);
    std::printf("  %-24s median %8.3f ms, p99 %8.3f ms\n", c.name, p.median, p.p99);
  }
  std::printf("service resident memory after the searches: %.1f MB\n",
              static_cast<double>(ResidentKilobytes(server.pid())) / 1024);
  return 0;
}
