// The service's front under load, against nginx in the same run (loopback only). Not run
// by CI; run it by hand, on a machine as quiet as can be had:
//
//   cmake --build build --target vorel-catalog catalog_scale_bench catalog_front_bench
//   build/bench/catalog_scale_bench      # once: makes /tmp/vorel-bench-collection-100000
//   build/bench/catalog_front_bench [--collection DIR] [--seconds N]
//
// It needs wrk and nginx (scripts/install-deps.sh installs both) and a collection of at
// least 100,000 songs (DIR; by default the one catalog_scale_bench makes), beside which
// the service also serves one long WAV file that the bench makes for its listeners. Every
// load is wrk over TLS with keep-alive, 2 threads and 64 connections, for N seconds (5).
// Each line prints the service's figure, the one it is held against and the goal:
//   302      /song/ID/standard against nginx answering `return 302` with the same
//            certificate: requests/s of each and the ratio (goal: at least 0.5)
//   search   a keyword mix with the broad keywords (one letter, one digit, one common
//            word, CJK characters that many songs hold): requests/s and p99, beside
//            0.8 x cores / (the mean in-process time of the same mix) requests/s and
//            10 ms. The in-process throughput with every core searching at once is
//            printed for reference, with each keyword's in-process mean
//   floor    nginx serving the mix's result pages as static files, with the same
//            certificate and the same wrk script shape: what the client, TLS and the
//            kernel cost per answer of that size when the server computes nothing.
//            From it, the most that a front costing no more than nginx's could reach
//            for the searches (cores / (in-process mean + cores / floor)), and the least
//            mean latency that 64 busy connections then see (Little's law: 64 / that)
//   held     the same search p99 while 2,000 idle keep-alive TLS connections and 50
//            listeners streaming the WAV at its playback rate are held, against the p99
//            just measured without them (goal: at most 1.2 times)
//   memory   resident memory per idle TLS connection, after the handshake and after
//            one answer on a kept-alive connection (goal: under 40 KB each), in a fresh
//            service of its own, so that no memory freed by earlier load is reused
// Exits 0 when every goal is met, 1 when one is missed, 2 when it could not measure.
// On a shared machine the figures are noisy: both sides of each comparison come from the
// same run, one after the other.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/library/music_library.h"
#include "catalog/search/song_search.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/loopback_client.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorel::test::CatalogServer;
using vorel::test::LoopbackClient;

constexpr std::size_t kGoalSongs = 100'000;
constexpr int kIdleConnections = 2000;
constexpr int kListeners = 50;
constexpr int kMemoryConnections = 1000;
constexpr double kWavSeconds = 150;                  // 26 MB: more than the socket buffers hold
constexpr std::size_t kWavBytesPerSecond = 176'400;  // 44.1 kHz, 16-bit stereo

struct WrkResult {
  double requestsPerSecond = 0;
  double p99Ms = 0;
};

// Runs `args` and returns its standard output.
std::string Output(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& arg : args) command += "'" + arg + "' ";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  std::size_t got;
  while (pipe && (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
  return output;
}

double Milliseconds(const std::string& value, const std::string& unit) {
  const double number = std::stod(value);
  return unit == "us" ? number / 1000 : unit == "s" ? number * 1000 : number;
}

// wrk over `url` (with `script` when set): requests/s and the 99th percentile.
WrkResult Wrk(const std::string& url, int seconds, const std::string& script = "") {
  std::vector<std::string> args = {"wrk", "-t2", "-c64", "-d" + std::to_string(seconds) + "s", "--latency"};
  if (!script.empty()) args.insert(args.end(), {"-s", script});
  args.push_back(url);
  const std::string output = Output(args);
  WrkResult result;
  std::smatch match;
  if (std::regex_search(output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    result.requestsPerSecond = std::stod(match[1]);
  }
  if (std::regex_search(output, match, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))"))) {
    result.p99Ms = Milliseconds(match[1], match[2]);
  }
  if (std::regex_search(output, match, std::regex(R"(Non-2xx or 3xx responses:\s+([0-9]+))"))) {
    std::fprintf(stderr, "wrk saw %s answers that were not 2xx or 3xx\n", match[1].str().c_str());
    result = WrkResult{};
  }
  if (result.requestsPerSecond == 0) std::fprintf(stderr, "wrk said:\n%s\n", output.c_str());
  return result;
}

class Process {
 public:
  explicit Process(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

const std::vector<std::string> kKeywords = {
    "%E8%8A%B1", "a", "song",     "%E7%99%BE%E8%8A%B1%E9%A6%99", "5", "love", "%E6%98%9F",
    "the+night", "e", "%E4%B9%90"};

// A wrk script that asks for `targets` in turn.
std::string WriteScript(const fs::path& file, const std::vector<std::string>& targets) {
  std::ofstream out(file);
  out << "local targets = {";
  for (const std::string& target : targets) out << "\"" << target << "\",";
  out << "}\nlocal i = 0\nrequest = function()\n  i = i + 1\n"
         "  return wrk.format(\"GET\", targets[(i % #targets) + 1])\nend\n";
  return file.string();
}

std::vector<std::string> SearchTargets() {
  std::vector<std::string> targets;
  for (const std::string& keyword : kKeywords) targets.push_back("/?kw=" + keyword);
  return targets;
}

std::vector<std::string> DecodedKeywords() {
  std::vector<std::string> decoded;
  for (const std::string& keyword : kKeywords) {
    std::string text;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
      if (keyword[i] == '%') {
        text += static_cast<char>(std::stoi(keyword.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        text += keyword[i] == '+' ? ' ' : keyword[i];
      }
    }
    decoded.push_back(text);
  }
  return decoded;
}

struct InProcess {
  std::size_t songs = 0;
  double meanSeconds = 0;            // one search of the mix, one thread
  std::vector<double> keywordMeans;  // each keyword's, one thread, in seconds
  double parallelPerSecond = 0;      // searches of the mix per second, every core searching
};

// The mix searched on the collection's snapshot in this process (what the service's
// searches cost without the front).
InProcess MeasureInProcess(const std::vector<std::string>& musicDirs, const fs::path& state, int cores) {
  catalog::LibrarySettings settings;
  settings.musicDirs = musicDirs;
  settings.indexFile = (state / "bench-index.sqlite").string();
  settings.watch = false;
  catalog::MusicLibrary library(settings, nullptr);
  std::string error;
  InProcess result;
  if (!library.Start(error) || !library.WaitForScans(1, std::chrono::minutes(30))) return result;
  const auto songs = library.Snapshot();
  result.songs = songs->songs().size();
  const std::vector<std::string> keywords = DecodedKeywords();
  const int rounds = 200;
  const auto searchRounds = [&] {
    for (int round = 0; round < rounds; ++round) {
      for (const std::string& keyword : keywords) catalog::SearchSongs(*songs, "", keyword, 0, 10);
    }
  };
  searchRounds();  // warm
  for (const std::string& keyword : keywords) {
    const auto begin = Clock::now();
    for (int round = 0; round < rounds; ++round) catalog::SearchSongs(*songs, "", keyword, 0, 10);
    result.keywordMeans.push_back(std::chrono::duration<double>(Clock::now() - begin).count() / rounds);
  }
  auto start = Clock::now();
  searchRounds();
  const double searches = rounds * static_cast<double>(keywords.size());
  result.meanSeconds = std::chrono::duration<double>(Clock::now() - start).count() / searches;
  start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < cores; ++i) threads.emplace_back(searchRounds);
  for (std::thread& thread : threads) thread.join();
  result.parallelPerSecond = searches * cores / std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

// A kept-alive TLS connection from `from` that has shaken hands (and, with `target`, been
// answered once); null when that failed.
std::unique_ptr<LoopbackClient> Connect(const CatalogServer& server, const std::string& from,
                                        const std::string& target = "") {
  auto client = std::make_unique<LoopbackClient>(server.port(), from);
  if (!client->Handshake(server.caFile())) return nullptr;
  if (target.empty()) return client;
  if (!client->Send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n") || client->ReadHead().empty()) {
    return nullptr;
  }
  return client;
}

// Loopback addresses of their own for every 200 connections (the service admits at most
// 256 from one address).
std::string Address(int block, int index) {
  return "127." + std::to_string(block) + "." + std::to_string(1 + index / 200) + ".1";
}

double KilobytesPer(long before, long after, int count) {
  return static_cast<double>(after - before) / count;
}

struct Memory {
  double afterHandshake = -1;  // KB per connection
  double afterAnswer = -1;
};

// Resident memory per idle TLS connection, in a fresh service.
Memory MeasureMemory() {
  Memory memory;
  CatalogServer server;
  if (!server.running()) return memory;
  // The code and tables that the first connections bring in are not per connection.
  for (int i = 0; i < 10; ++i) Connect(server, "127.0.20.1", "/song/0/none");
  const long start = vorel::test::StatusKilobytes(server.pid(), "VmRSS");
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < kMemoryConnections; ++i) {
    clients.push_back(Connect(server, Address(21, i)));
    if (!clients.back()) {
      std::fprintf(stderr, "connection %d failed\n", i);
      return memory;
    }
  }
  const long shaken = vorel::test::StatusKilobytes(server.pid(), "VmRSS");
  for (const auto& client : clients) {
    if (!client->Send("GET /song/0/none HTTP/1.1\r\nHost: localhost\r\n\r\n") || client->ReadHead().empty()) {
      std::fprintf(stderr, "a connection closed before its request (the head time-out passed)\n");
      return memory;
    }
  }
  const long answered = vorel::test::StatusKilobytes(server.pid(), "VmRSS");
  memory.afterHandshake = KilobytesPer(start, shaken, kMemoryConnections);
  memory.afterAnswer = KilobytesPer(start, answered, kMemoryConnections);
  return memory;
}

// Listeners of the WAV at `target`, each reading it at its playback rate until stopped.
class Listeners {
 public:
  bool Start(const CatalogServer& server, const std::string& target) {
    for (int i = 0; i < kListeners; ++i) {
      auto client = Connect(server, "127.0.31.1");
      if (!client || !client->Send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n") ||
          client->ReadHead().find(" 200 ") == std::string::npos) {
        return false;
      }
      clients_.push_back(std::move(client));
    }
    reader_ = std::thread([this] { Read(); });
    return true;
  }
  ~Listeners() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  bool starved() const { return starved_; }

 private:
  void Read() {
    constexpr auto kTick = std::chrono::milliseconds(100);
    constexpr std::size_t kPerTick = kWavBytesPerSecond / 10;
    auto next = Clock::now();
    while (!stop_) {
      for (const auto& client : clients_) {
        for (std::size_t got = 0; got < kPerTick;) {
          const std::size_t piece = client->Read(kPerTick - got).size();
          if (piece == 0) {
            starved_ = true;  // the stream ended or broke
            break;
          }
          got += piece;
        }
      }
      next += kTick;
      std::this_thread::sleep_until(next);
    }
  }

  std::vector<std::unique_ptr<LoopbackClient>> clients_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> starved_{false};
};

bool Check(bool met, const char* what) {
  std::printf("  %s: %s\n", what, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  std::string collection = (fs::temp_directory_path() / "vorel-bench-collection-100000").string();
  int seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--collection") collection = argv[i + 1];
    if (arg == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  ::signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (!fs::is_directory(collection)) {
    std::fprintf(stderr,
                 "no collection in %s: make it with catalog_scale_bench, or name one with --collection\n",
                 collection.c_str());
    return 2;
  }
  if (Output({"sh", "-c", "command -v wrk && command -v nginx"}).find("nginx") == std::string::npos) {
    std::fprintf(stderr, "wrk and nginx are needed (scripts/install-deps.sh installs them)\n");
    return 2;
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("machine: %d cores; other work on it makes the figures noisy\n", cores);
  std::fflush(stdout);

  // Memory first, in a service of its own.
  const Memory memory = MeasureMemory();
  std::printf(
      "memory: %.1f KB per idle TLS connection after the handshake, %.1f KB after an answer "
      "(%d connections; goal < 40 KB)\n",
      memory.afterHandshake, memory.afterAnswer, kMemoryConnections);
  std::fflush(stdout);

  vorel::test::TempDir work("vorel-front-bench");
  const fs::path streamDir = fs::path(work.path()) / "stream";
  fs::create_directories(streamDir);
  vorel::test::AudioRecipe wav{vorel::test::AudioKind::kWav, kWavSeconds, 0, 44100, 2, {}};
  wav.tags = {std::string("Bench Listener"), std::string("Long Stream"), std::string("Bench"), 0};
  if (!vorel::test::MakeAudioFile(streamDir / "Bench Listener - Long Stream.wav", wav)) {
    std::fprintf(stderr, "cannot make the listeners' WAV file\n");
    return 2;
  }
  const std::vector<std::string> musicDirs = {collection, streamDir.string()};
  CatalogServer server(vorel::test::CatalogOptions{musicDirs});
  if (!server.running()) {
    std::fprintf(stderr, "the service did not start\n");
    return 2;
  }
  const std::string base = "https://127.0.0.1:" + std::to_string(server.port());

  // The mix's result pages, for nginx to serve as files.
  const fs::path pages = fs::path(work.path()) / "pages";
  fs::create_directories(pages);
  std::vector<std::string> pageTargets;
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    LoopbackClient client(server.port(), "127.0.0.1");
    client.Handshake(server.caFile());
    client.Send("GET /?kw=" + kKeywords[i] + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    const std::string answer = client.ReadAll();
    const std::size_t body = answer.find("\r\n\r\n");
    if (body == std::string::npos) {
      std::fprintf(stderr, "no result page for %s\n", kKeywords[i].c_str());
      return 2;
    }
    std::ofstream(pages / ("page" + std::to_string(i) + ".html"), std::ios::binary)
        << answer.substr(body + 4);
    pageTargets.push_back("/pages/page" + std::to_string(i) + ".html");
  }

  // 302s, against nginx with the same certificate.
  const int nginxPort = vorel::test::FreeLoopbackPort();
  {
    std::ofstream config(fs::path(work.path()) / "nginx.conf");
    config << "worker_processes " << cores << ";\ndaemon off;\nuser root;\npid " << work.path()
           << "/nginx.pid;\nerror_log " << work.path() << "/error.log;\n"
           << "events { worker_connections 4096; }\nhttp {\n  access_log off;\n  client_body_temp_path "
           << work.path() << ";\n  server {\n    listen 127.0.0.1:" << nginxPort
           << " ssl;\n    ssl_certificate " << server.stateDir() << "/server.pem;\n    ssl_certificate_key "
           << server.stateDir() << "/server-key.pem;\n    location /pages/ { root " << work.path()
           << "; }\n    location / { return 302 https://localhost:" << nginxPort
           << "/media/1/a.mp3; }\n  }\n}\n";
  }
  WrkResult nginx, nginxPages;
  {
    Process running({"nginx", "-c", work.path() + "/nginx.conf", "-p", work.path()});
    for (int i = 0; i < 100 && running.started() && !LoopbackClient(nginxPort, "127.0.0.1").connected();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // until it listens
    }
    nginx = Wrk("https://127.0.0.1:" + std::to_string(nginxPort) + "/", seconds);
    nginxPages = Wrk("https://127.0.0.1:" + std::to_string(nginxPort), seconds,
                     WriteScript(fs::path(work.path()) / "pages.lua", pageTargets));
  }
  // A song that the collection has: the first link of a broad search.
  std::string songTarget;
  {
    LoopbackClient client(server.port(), "127.0.0.1");
    client.Handshake(server.caFile());
    client.Send("GET /?kw=song HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    const std::string page = client.ReadAll();
    std::smatch match;
    if (std::regex_search(page, match, std::regex(R"((/song/[0-9]+/)[a-z]+)"))) {
      songTarget = match[1].str() + "standard";
    }
  }
  if (songTarget.empty()) {
    std::fprintf(stderr, "no song found to ask for\n");
    return 2;
  }
  const WrkResult redirects = Wrk(base + songTarget, seconds);
  const double redirectRatio =
      nginx.requestsPerSecond > 0 ? redirects.requestsPerSecond / nginx.requestsPerSecond : 0;
  std::printf("302: vorel-catalog %.0f requests/s, nginx %.0f requests/s: ratio %.2f (goal >= 0.5)\n",
              redirects.requestsPerSecond, nginx.requestsPerSecond, redirectRatio);
  std::fflush(stdout);

  // Searches.
  const std::string script = WriteScript(fs::path(work.path()) / "search.lua", SearchTargets());
  const WrkResult searches = Wrk(base + "/", seconds, script);
  const InProcess inProcess = MeasureInProcess(musicDirs, work.path(), cores);
  const double searchGoal = inProcess.meanSeconds > 0 ? 0.8 * cores / inProcess.meanSeconds : 0;
  std::printf(
      "search: %.0f requests/s, p99 %.2f ms, at %zu songs; goal %.0f requests/s (in-process mean %.1f us) "
      "and p99 < 10 ms; in-process with %d threads: %.0f searches/s\n",
      searches.requestsPerSecond, searches.p99Ms, inProcess.songs, searchGoal, inProcess.meanSeconds * 1e6,
      cores, inProcess.parallelPerSecond);
  std::printf("  in-process mean per keyword:");
  const std::vector<std::string> keywords = DecodedKeywords();
  for (std::size_t i = 0; i < inProcess.keywordMeans.size(); ++i)
    std::printf(" %s %.0f us", keywords[i].c_str(), inProcess.keywordMeans[i] * 1e6);
  std::printf("\n");
  if (nginxPages.requestsPerSecond > 0 && inProcess.meanSeconds > 0) {
    const double lean = cores / (inProcess.meanSeconds + cores / nginxPages.requestsPerSecond);
    std::printf(
        "floor: nginx serves the mix's pages as files at %.0f requests/s (%.1f us of the machine per "
        "answer); "
        "a front costing no more would reach %.0f searches/s (%.2f x the goal), whose 64 connections wait "
        "%.2f ms on average\n",
        nginxPages.requestsPerSecond, cores / nginxPages.requestsPerSecond * 1e6, lean,
        searchGoal > 0 ? lean / searchGoal : 0, 64 / lean * 1000);
  }
  std::fflush(stdout);

  // Held connections: idle keep-alive TLS ones, and listeners streaming a long song.
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < kIdleConnections; ++i) {
    idle.push_back(Connect(server, Address(10, i), "/song/0/none"));
    if (!idle.back()) {
      std::fprintf(stderr, "idle connection %d failed\n", i);
      return 2;
    }
  }
  const std::string wavTarget =
      server.MediaUrl("Bench Listener - Long Stream.wav").substr(server.baseUrl().size());
  Listeners listeners;
  if (!listeners.Start(server, wavTarget)) {
    std::fprintf(stderr, "the listeners could not start streaming %s\n", wavTarget.c_str());
    return 2;
  }
  const WrkResult loaded = Wrk(base + "/", seconds, script);
  const double heldRatio = searches.p99Ms > 0 ? loaded.p99Ms / searches.p99Ms : 0;
  std::printf(
      "held: search p99 %.2f ms with %d idle connections and %d listeners streaming, %.2f ms without: "
      "ratio %.2f (goal <= 1.2); %.0f requests/s\n",
      loaded.p99Ms, kIdleConnections, kListeners, searches.p99Ms, heldRatio, loaded.requestsPerSecond);
  if (listeners.starved()) std::printf("  (a listener's stream ended or broke while held)\n");

  std::printf("goals:\n");
  bool met = true;
  met &= Check(memory.afterHandshake >= 0 && memory.afterHandshake < 40 && memory.afterAnswer >= 0 &&
                   memory.afterAnswer < 40,
               "memory per idle TLS connection < 40 KB");
  met &= Check(redirects.requestsPerSecond > 0 && redirectRatio >= 0.5, "302s at least 0.5 x nginx");
  met &= Check(inProcess.songs >= kGoalSongs, "search figures at 100,000 songs or more");
  met &= Check(searchGoal > 0 && searches.requestsPerSecond >= searchGoal, "search requests/s");
  met &= Check(searches.p99Ms > 0 && searches.p99Ms < 10, "search p99 < 10 ms");
  met &= Check(loaded.p99Ms > 0 && heldRatio <= 1.2 && !listeners.starved(), "search p99 held within 1.2 x");
  return met ? 0 : 1;
}
