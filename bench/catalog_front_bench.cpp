// The service's front under load, against nginx in the same run (loopback only):
//
//   catalog_front_bench [--collection DIR] [--seconds N]
//
// Serves DIR (default: the sample library; a collection made by catalog_scale_bench gives
// the 100,000-song figures) and measures with wrk (TLS, keep-alive, 2 threads, 64
// connections):
//   302        /song/ID/standard against nginx answering `return 302` with the same
//              certificate: requests/s of each and the ratio (goal: at least 0.5)
//   search     a keyword mix with broad keywords: requests/s and p99, beside the goal
//              0.8 x cores / (mean in-process time of the same mix)
//   held       the same search p99 while 2,000 idle keep-alive TLS connections and 50
//              listeners stalled in the middle of a song are held: the ratio to the p99
//              without them (goal: at most 1.2)
//   memory     the service's resident memory per idle TLS connection (goal: under 40 KB)
// The machine may be shared: the figures are printed for one run, side by side.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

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
#include "support/catalog_server.h"
#include "support/loopback_client.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vorel::test::CatalogServer;
using vorel::test::LoopbackClient;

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

 private:
  pid_t pid_ = -1;
};

const std::vector<std::string> kKeywords = {
    "%E8%8A%B1", "a", "song",     "%E7%99%BE%E8%8A%B1%E9%A6%99", "5", "love", "%E6%98%9F",
    "the+night", "e", "%E4%B9%90"};

std::string WriteSearchScript(const fs::path& folder) {
  const fs::path script = folder / "search.lua";
  std::ofstream out(script);
  out << "local keywords = {";
  for (const std::string& keyword : kKeywords) out << "\"" << keyword << "\",";
  out << "}\nlocal i = 0\nrequest = function()\n  i = i + 1\n"
         "  return wrk.format(\"GET\", \"/?kw=\" .. keywords[(i % #keywords) + 1])\nend\n";
  return script.string();
}

// The mean time of one search of the mix on the collection's snapshot, in this process.
double InProcessMeanSeconds(const std::vector<std::string>& musicDirs, const fs::path& state) {
  catalog::LibrarySettings settings;
  settings.musicDirs = musicDirs;
  settings.indexFile = (state / "bench-index.sqlite").string();
  settings.watch = false;
  catalog::MusicLibrary library(settings, nullptr);
  std::string error;
  if (!library.Start(error) || !library.WaitForScans(1, std::chrono::minutes(30))) return 0;
  const auto songs = library.Snapshot();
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
  const int rounds = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& keyword : decoded) catalog::SearchSongs(*songs, "", keyword, 0, 10);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         (rounds * static_cast<double>(decoded.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string collection;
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

  vorel::test::TempDir work("vorel-front-bench");
  CatalogServer server(collection);
  if (!server.running()) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("machine: %d cores, shared with other work: figures are noisy\n", cores);

  // 302s, against nginx with the same certificate.
  const int nginxPort = vorel::test::FreeLoopbackPort();
  {
    std::ofstream config(fs::path(work.path()) / "nginx.conf");
    config << "worker_processes " << cores << ";\ndaemon off;\nuser root;\npid " << work.path()
           << "/nginx.pid;\nerror_log " << work.path() << "/error.log;\n"
           << "events { worker_connections 4096; }\nhttp {\n  access_log off;\n  client_body_temp_path "
           << work.path() << ";\n  server {\n    listen 127.0.0.1:" << nginxPort
           << " ssl;\n    ssl_certificate " << server.stateDir() << "/server.pem;\n    ssl_certificate_key "
           << server.stateDir()
           << "/server-key.pem;\n    location / { return 302 https://localhost:" << nginxPort
           << "/media/1/a.mp3; }\n  }\n}\n";
  }
  std::string songTarget = "/song/1/standard";
  WrkResult nginx;
  {
    Process running({"nginx", "-c", work.path() + "/nginx.conf", "-p", work.path()});
    for (int i = 0; i < 100 && !LoopbackClient(nginxPort, "127.0.0.1").connected(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // until it listens
    }
    nginx = Wrk("https://127.0.0.1:" + std::to_string(nginxPort) + "/", seconds);
  }
  // A song id that the collection has: the first link of a broad search.
  {
    LoopbackClient client(server.port(), "127.0.0.1");
    client.Handshake(server.caFile());
    client.Send("GET /?kw= HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    const std::string page = client.ReadAll();
    std::smatch match;
    if (std::regex_search(page, match, std::regex(R"((/song/[0-9]+/)[a-z]+)")))
      songTarget = match[1].str() + "standard";
  }
  const WrkResult redirects = Wrk(base + songTarget, seconds);
  std::printf("302: vorel-catalog %.0f requests/s, nginx %.0f requests/s, ratio %.2f (goal >= 0.5)\n",
              redirects.requestsPerSecond, nginx.requestsPerSecond,
              nginx.requestsPerSecond > 0 ? redirects.requestsPerSecond / nginx.requestsPerSecond : 0);

  // Searches.
  const std::string script = WriteSearchScript(work.path());
  const WrkResult searches = Wrk(base + "/", seconds, script);
  const double mean = InProcessMeanSeconds(
      collection.empty() ? std::vector<std::string>{vorel::test::SampleMusicDir()} : std::vector{collection},
      work.path());
  const double goal = mean > 0 ? 0.8 * cores / mean : 0;
  std::printf(
      "search: %.0f requests/s, p99 %.2f ms; in-process mean %.1f us, goal %.0f requests/s and p99 < 10 ms\n",
      searches.requestsPerSecond, searches.p99Ms, mean * 1e6, goal);

  // Held connections: idle keep-alive TLS ones, and listeners stalled in a song.
  const long before = vorel::test::StatusKilobytes(server.pid(), "VmRSS");
  std::vector<std::unique_ptr<LoopbackClient>> held;
  const int idle = 2000;
  for (int i = 0; i < idle; ++i) {
    auto client = std::make_unique<LoopbackClient>(server.port(), "127.0.10." + std::to_string(1 + i / 200));
    if (!client->Handshake(server.caFile()) ||
        !client->Send("GET /song/0/none HTTP/1.1\r\nHost: localhost\r\n\r\n") || client->ReadHead().empty()) {
      std::fprintf(stderr, "idle connection %d failed\n", i);
      return 1;
    }
    held.push_back(std::move(client));
  }
  const long after = vorel::test::StatusKilobytes(server.pid(), "VmRSS");
  std::printf("memory: %.1f KB per idle TLS connection (%d held; goal < 40 KB)\n",
              static_cast<double>(after - before) / idle, idle);
  std::string mediaTarget;
  {
    LoopbackClient client(server.port(), "127.0.0.1");
    client.Handshake(server.caFile());
    client.Send("GET " + songTarget + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    const std::string answer = client.ReadAll();
    std::smatch match;
    if (std::regex_search(answer, match, std::regex(R"(Location: https://[^/]+(/\S+))")))
      mediaTarget = match[1];
  }
  for (int i = 0; i < 50 && !mediaTarget.empty(); ++i) {
    auto client = std::make_unique<LoopbackClient>(server.port(), "127.0.11.1");
    client->Handshake(server.caFile());
    client->Send("GET " + mediaTarget + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    client->ReadHead();  // and then no more: the answer waits on the socket
    held.push_back(std::move(client));
  }
  const WrkResult loaded = Wrk(base + "/", seconds, script);
  std::printf(
      "held: search p99 %.2f ms with %d idle and 50 stalled listeners, %.2f ms without: ratio %.2f "
      "(goal <= 1.2); %.0f requests/s\n",
      loaded.p99Ms, idle, searches.p99Ms, searches.p99Ms > 0 ? loaded.p99Ms / searches.p99Ms : 0,
      loaded.requestsPerSecond);
  return 0;
}
