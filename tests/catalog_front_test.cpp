// The service's front against real sockets: held and hostile connections, overlong
// heads, requests cut across records or sent together, the allow list and the ceiling
// per address, plain HTTP on the TLS port, the graceful stop, socket hand-over from
// systemd, made tiers that HEAD never starts and a client address cannot pile up, the
// file served checked against the file indexed, and the certificate authority's hardening.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/loopback_client.h"
#include "support/process_memory.h"
#include "support/result_page_rows.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

// Declared here so that Background can hand this process's own environment to the programs it
// spawns.
extern char** environ;

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

const std::string kFlowerSearch = "/?kw=%E7%99%BE%E8%8A%B1%E9%A6%99&lx=kuwo";  // 百花香: one row

// Requests that keep the connection open let tests send several in a row. Only the last one needs
// Connection: close, so the service ends the connection and ReadAll can return.
std::string Get(const std::string& target, bool close = true) {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + (close ? "Connection: close\r\n" : "") +
         "\r\n";
}

// The whole answer to `target`, asked over a TLS connection of its own from `from`.
std::string Exchange(const CatalogServer& server, const std::string& target,
                     const std::string& from = "127.0.0.1", const std::string& method = "GET") {
  // Each exchange opens a fresh connection, so the ceiling per address and the allow list apply to
  // it as to any new client.
  LoopbackClient client(server.port(), from);
  // A refused or failed handshake yields an empty answer, which StatusOf turns into 0.
  if (!client.Handshake(server.caFile())) return "";
  std::string request = Get(target);
  // The first three characters are the "GET" that Get writes, so "HEAD" turns the line into "HEAD
  // /x HTTP/1.1" and leaves the rest of the head unchanged.
  request.replace(0, 3, method);
  return client.Send(request) ? client.ReadAll() : "";
}

int StatusOf(const std::string& answer) {
  // rfind at position 0 is a prefix test. atoi reads the digits after the nine characters of
  // "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404. An empty or non-HTTP answer gives 0.
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string HeaderOf(const std::string& answer, const std::string& name) {
  // The leading CRLF makes the name match only at the start of a header line, never inside another
  // header's value.
  const std::size_t start = answer.find("\r\n" + name + ": ");
  // A match past the blank line is in the body, not the head, so it counts as absent. An absent
  // header returns "", which the HEAD test relies on for Content-Length.
  if (start == std::string::npos || start > answer.find("\r\n\r\n")) return "";
  // The offset skips the two characters of CRLF and the two of ": ". For "Connection" found at s,
  // the value begins at s + 10 + 4.
  const std::size_t value = start + name.size() + 4;
  return answer.substr(value, answer.find("\r\n", value) - value);
}

bool ServiceLogHas(const CatalogServer& server, const std::string& text) {
  for (const std::string& line : server.serviceLog()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Raises the soft descriptor limit to the hard one, because the held-connections test keeps 1,250
// sockets open in this process at once.
void AllowManyDescriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(FrontTest, SearchesAnswerWhileManyConnectionsAreHeld) {
  AllowManyDescriptors();
  CatalogServer server;
  ASSERT_TRUE(server.running());
  std::vector<std::unique_ptr<LoopbackClient>> held;
  // 1,000 idle TCP connections, 200 idle TLS connections and 50 that have sent part of a
  // head, from addresses of their own (each below the ceiling of one address).
  for (int i = 0; i < 1000; ++i) {
    held.push_back(std::make_unique<LoopbackClient>(server.port(), "127.0.1." + std::to_string(1 + i / 250)));
    ASSERT_TRUE(held.back()->connected()) << i;
  }
  for (int i = 0; i < 250; ++i) {
    held.push_back(std::make_unique<LoopbackClient>(server.port(), i < 200 ? "127.0.2.1" : "127.0.2.2"));
    ASSERT_TRUE(held.back()->Handshake(server.caFile())) << i;
    if (i >= 200) {
      // The head has no blank line, so the service must keep waiting for the rest of it while
      // still serving others.
      ASSERT_TRUE(held.back()->Send("GET / HTTP/1.1\r\nHost: localhost\r\n"));
    }
  }
  const std::string answer = Exchange(server, kFlowerSearch);
  EXPECT_EQ(StatusOf(answer), 200) << answer;
  EXPECT_NE(answer.find("林小雨 - 百花香"), std::string::npos);
  // No "refused" line shows that none of the 1,250 connections was turned away, so the spread over
  // addresses kept each one within its ceiling.
  EXPECT_FALSE(ServiceLogHas(server, "refused"));
}

TEST(FrontTest, OverlongHeadsAreRefusedAndClosedWithoutGrowingMemory) {
  CatalogServer server;
  ASSERT_TRUE(server.running());
  struct Case {
    const char* name;
    std::string start;  // then the filler, 200 MB of it at most
    std::string filler;
    int status;
  } cases[] = {
      {"request line", "GET /", std::string(65536, 'a'), 414},
      {"header lines", "GET / HTTP/1.1\r\n",
       [] {
         std::string lines;
         while (lines.size() < 65536) lines += "X-Filler: " + std::string(100, 'b') + "\r\n";
         return lines;
       }(),
       431},
      // Each line whole in a TLS record of its own: the head is counted across reads.
      {"header lines one at a time", "GET / HTTP/1.1\r\n", "X-Filler: " + std::string(100, 'c') + "\r\n",
       431},
  };
  // Resident memory is read before any overlong head, so the check at the end measures only what
  // these cases added.
  const long before = StatusKilobytes(server.pid(), "VmRSS");
  for (const Case& c : cases) {
    LoopbackClient client(server.port(), "127.0.0.1");
    ASSERT_TRUE(client.Handshake(server.caFile())) << c.name;
    ASSERT_TRUE(client.Send(c.start)) << c.name;
    std::size_t sent = 0;
    while (sent < 200'000'000 && !client.Readable() && client.Send(c.filler)) sent += c.filler.size();
    EXPECT_LT(sent, 200'000'000u) << c.name;  // answered long before
    const std::string answer = client.ReadAll();
    EXPECT_EQ(StatusOf(answer), c.status) << c.name << ": " << answer.substr(0, 200);
    EXPECT_EQ(HeaderOf(answer, "Connection"), "close") << c.name;
  }
  // VmRSS is in kilobytes, so the bound is 16 MiB of growth across all three cases.
  EXPECT_LT(StatusKilobytes(server.pid(), "VmRSS") - before, 16 * 1024);
  // The service still answers normal searches after refusing the overlong heads.
  EXPECT_EQ(StatusOf(Exchange(server, kFlowerSearch)), 200);
}

TEST(FrontTest, ABodyWithAGetIsDroppedNeverReadAsARequest) {
  CatalogServer server;
  ASSERT_TRUE(server.running());
  LoopbackClient client(server.port(), "127.0.0.1");
  ASSERT_TRUE(client.Handshake(server.caFile()));
  const std::string smuggled = Get("/nope", false);
  // Content-Length is exactly the smuggled request's length, so the body spans it byte for byte.
  // The trailing request is then the true second request, and its Connection: close ends the
  // exchange.
  ASSERT_TRUE(client.Send("GET " + kFlowerSearch + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                          std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled + Get(kFlowerSearch)));
  const std::string answers = client.ReadAll();
  EXPECT_EQ(StatusOf(answers), 200);
  // /nope answers 404, so any 404 here would mean the body had been parsed as a request.
  EXPECT_EQ(answers.find(" 404 "), std::string::npos) << answers;
  EXPECT_NE(answers.find("HTTP/1.1 200 ", 10), std::string::npos);  // the next request, kept alive
}

TEST(FrontTest, RequestsCutAnywhereOrSentTogetherAreAnsweredInOrder) {
  CatalogServer server;
  ASSERT_TRUE(server.running());
  // The first request is 39 bytes. The cuts at 6, 26 and 66 therefore fall in its request line, in
  // its Host value, and in the second request's target. The piece from 26 to 66 carries the end of
  // one request and the start of the next.
  const std::string all = Get("/nope", false) + Get(kFlowerSearch, false) + Get("/song/0/none");
  std::vector<std::string> bytes;
  for (const char c : all) bytes.emplace_back(1, c);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each sent as a TLS record of its own
  } cases[] = {
      {"all in one record", {all}},
      {"cut in the request line, in a field and between requests",
       {all.substr(0, 6), all.substr(6, 20), all.substr(26, 40), all.substr(66)}},
      {"a byte at a time", bytes},
  };
  for (const Case& c : cases) {
    LoopbackClient client(server.port(), "127.0.0.1");
    ASSERT_TRUE(client.Handshake(server.caFile())) << c.name;
    for (const std::string& piece : c.pieces) ASSERT_TRUE(client.Send(piece)) << c.name;
    const std::string answers = client.ReadAll();
    std::vector<int> statuses;
    // Each "HTTP/1.1 " found marks one answer, read in the order the service wrote them.
    for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos;
         at = answers.find("HTTP/1.1 ", at + 1)) {
      statuses.push_back(std::atoi(answers.c_str() + at + 9));
    }
    // The order must match the requests: two unknown paths answer 404, with the search between
    // them.
    EXPECT_EQ(statuses, (std::vector<int>{404, 200, 404})) << c.name << ": " << answers.substr(0, 300);
    EXPECT_NE(answers.find("林小雨 - 百花香"), std::string::npos) << c.name;
  }
}

TEST(FrontTest, PlainHttpOnTheTlsPortIsToldToUseHttps) {
  CatalogServer server;
  ASSERT_TRUE(server.running());
  LoopbackClient client(server.port(), "127.0.0.1");
  // No handshake is made: the request goes as plain bytes to the TLS port.
  ASSERT_TRUE(client.Send(Get(kFlowerSearch)));
  const std::string answer = client.ReadAll();
  EXPECT_EQ(StatusOf(answer), 400) << answer;
  EXPECT_NE(answer.find("https://"), std::string::npos) << answer;
  EXPECT_LT(answer.size(), 400u);
}

TEST(FrontTest, ClientsAreAdmittedByAddress) {
  struct Case {
    std::vector<std::string> arguments;
    const char* client;
    bool admitted;
  } cases[] = {
      {{"--allow", "127.0.0.1/32"}, "127.0.0.2", false},
      {{"--allow", "127.0.0.1/32"}, "127.0.0.1", true},
      {{"--allow", "10.0.0.0/8", "--allow", "127.0.0.0/30"}, "127.0.0.3", true},
      {{}, "127.0.0.2", true},  // loopback is a /8
      {{"--allow", "any"}, "127.0.0.9", true},
  };
  for (const Case& c : cases) {
    CatalogServer server({{}, c.arguments, 0, "", true});
    ASSERT_TRUE(server.running()) << c.client;
    const std::string answer = Exchange(server, kFlowerSearch, c.client);
    // A refused client's exchange comes back empty, which StatusOf reads as 0.
    EXPECT_EQ(StatusOf(answer), c.admitted ? 200 : 0) << c.client;
    if (!c.admitted) {
      EXPECT_FALSE(server.WaitForServiceLog(std::string("refused a connection from ") + c.client).empty());
    }
  }
}

TEST(FrontTest, OneAddressCannotTakeEveryConnection) {
  CatalogServer server;
  ASSERT_TRUE(server.running());
  std::vector<std::unique_ptr<LoopbackClient>> held;
  // Fills one address's 256 connections without ever shaking hands.
  for (int i = 0; i < 256; ++i) {
    held.push_back(std::make_unique<LoopbackClient>(server.port(), "127.0.4.1"));
    ASSERT_TRUE(held.back()->connected());
  }
  LoopbackClient extra(server.port(), "127.0.4.1");
  ASSERT_TRUE(extra.connected());
  EXPECT_EQ(extra.Read(), "");  // closed at once
  EXPECT_FALSE(server.WaitForServiceLog("refused a connection from 127.0.4.1").empty());
  // The ceiling is per address: a neighbouring address is still served at once.
  EXPECT_EQ(StatusOf(Exchange(server, kFlowerSearch, "127.0.4.2")), 200);
}

TEST(FrontTest, StopLetsTheAnswerInFlightFinishAndExitsZero) {
  const std::string file = "白云乐队 - 长夜.mp3";
  const auto size = fs::file_size(fs::path(SampleMusicDir()) / file);
  // With reading, the client drains the file after SIGTERM. Without it, the client holds the
  // answer unread while the service stops. Both cases must end with exit code 0.
  for (const bool reading : {true, false}) {
    CatalogServer server;
    ASSERT_TRUE(server.running());
    // The path part of the media URL, obtained by stripping the base URL's prefix.
    const std::string target = server.MediaUrl(file).substr(server.baseUrl().size());
    LoopbackClient client(server.port(), "127.0.0.1");
    ASSERT_TRUE(client.Handshake(server.caFile()));
    ASSERT_TRUE(client.Send(Get(target)));
    // Only the head is read before SIGTERM, so the body is still in flight when the stop begins.
    std::string answer = client.ReadHead();
    ASSERT_EQ(StatusOf(answer), 200);
    ::kill(server.pid(), SIGTERM);
    if (reading) {
      answer += client.ReadAll();
      // Body length is the answer's size less the head and its four-byte blank line. It must equal
      // the file's size.
      EXPECT_EQ(answer.size() - answer.find("\r\n\r\n") - 4, size);  // finished, not cut
    }
    server.Stop();  // waits for it
    EXPECT_EQ(server.exitCode(), 0) << (reading ? "reading" : "not reading");
  }
}

TEST(FrontTest, ServesTheSocketThatSystemdHandsOver) {
  CatalogOptions options;
  // The launcher owns the listening socket and passes it to the service, whose log must say so.
  options.launcher = {"/usr/bin/systemd-socket-activate", "-l", "127.0.0.1:{port}"};
  CatalogServer server(options);
  ASSERT_TRUE(server.running());
  EXPECT_TRUE(ServiceLogHas(server, "socket handed over by systemd"));
  EXPECT_EQ(StatusOf(Exchange(server, kFlowerSearch)), 200);
  server.Stop();
  EXPECT_EQ(server.exitCode(), 0);
}

TEST(FrontTest, HeadStartsNoMakingAndOneAddressHasAtMostFourAtOnce) {
  TempDir music("vorel-front-made");
  // Long sources, so that the makings asked for below are still running when the next
  // request comes (each takes seconds; the requests follow each other within moments).
  const char* const names[] = {"Aldebaran", "Betelgeuse", "Capella"};
  for (const char* name : names) {
    AudioRecipe recipe{AudioKind::kFlac, 300, 0, 8000, 1, {}};
    recipe.tags = {std::string("Star"), std::string(name), std::string("Sky"), 0};
    ASSERT_TRUE(MakeAudioFile(fs::path(music.path()) / (std::string(name) + ".flac"), recipe));
  }
  CatalogServer server(music.path());
  ASSERT_TRUE(server.running());
  // The made tiers' addresses: standard and high of each song.
  std::vector<std::string> made;
  // Yields six made targets: standard then high for each of the three songs.
  for (const char* name : names) {
    for (const char* tier : {"standard", "high"}) {
      // The first "/song/" link in the results names the song.
      const std::string search = Exchange(server, std::string("/?kw=") + name);
      const std::size_t link = search.find("/song/");
      ASSERT_NE(link, std::string::npos) << search;
      // The search for '/' starts after the six characters of "/song/", so the substring is
      // "/song/<id>" with no tier.
      const std::string song = search.substr(link, search.find('/', link + 6) - link);
      // The tier link answers with a redirect whose Location holds the made file's path.
      const std::string location = HeaderOf(Exchange(server, song + "/" + tier), "Location");
      ASSERT_NE(location.find("/made/"), std::string::npos) << location;
      made.push_back(location.substr(location.find("/made/")));
    }
  }
  const fs::path cache = fs::path(server.stateDir()) / "cache";
  for (const std::string& target : made) {
    const std::string head = Exchange(server, target, "127.0.5.1", "HEAD");
    EXPECT_EQ(StatusOf(head), 200) << target;
    EXPECT_EQ(HeaderOf(head, "Content-Length"), "") << target;  // not known: nothing was made
  }
  // The cache stays empty after all six HEADs, because no making was started.
  EXPECT_TRUE(fs::is_empty(cache));  // a making would have its file from the start

  // Five makings asked for by one address: four are taken, one is told to come back.
  std::vector<std::unique_ptr<LoopbackClient>> askers;
  // All five requests go out on separate connections before any head is read, so the five makings
  // are asked for at the same time.
  for (std::size_t i = 0; i < 5; ++i) {
    askers.push_back(std::make_unique<LoopbackClient>(server.port(), "127.0.5.1"));
    ASSERT_TRUE(askers.back()->Handshake(server.caFile()));
    ASSERT_TRUE(askers.back()->Send(Get(made[i])));
  }
  int busy = 0;
  for (const auto& asker : askers) {
    const std::string head = asker->ReadHead();
    if (StatusOf(head) == 503) {
      ++busy;
      EXPECT_FALSE(HeaderOf(head, "Retry-After").empty());
    } else {
      EXPECT_EQ(StatusOf(head), 200) << head.substr(0, 200);
    }
  }
  // Exactly one of the five is turned away, so one address has at most four makings running.
  EXPECT_EQ(busy, 1);
  // Another address is not held back by that one.
  LoopbackClient other(server.port(), "127.0.5.2");
  ASSERT_TRUE(other.Handshake(server.caFile()));
  ASSERT_TRUE(other.Send(Get(made[5])));
  EXPECT_EQ(StatusOf(other.ReadHead()), 200);
}

TEST(FrontTest, TheFileServedIsTheFileIndexed) {
  TempDir music("vorel-front-swap");
  const fs::path root = music.path();
  for (const char* name : {"Swap - Link", "Swap - Pipe", "Swap - Copy", "Swap - Kept"}) {
    AudioRecipe recipe;
    // substr(7) drops the seven characters of "Swap - ", leaving "Link", "Pipe", "Copy" or "Kept"
    // as the title.
    recipe.tags = {std::string("Swap"), std::string(name).substr(7), std::string("Album"), 0};
    ASSERT_TRUE(MakeAudioFile(root / (std::string(name) + ".mp3"), recipe));
  }
  // A file that is not audio, used below as the target of the symlink.
  std::ofstream(root / "notes.txt") << "not music";
  CatalogServer server(root.string());
  ASSERT_TRUE(server.running());
  // The kept file is never swapped, so it checks that a mismatch elsewhere does not stop good
  // files from being served.
  const std::string kept = server.MediaUrl("Swap - Kept.mp3").substr(server.baseUrl().size());
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> swap;
  } cases[] = {
      {"Swap - Link.mp3",
       [&](const fs::path& file) {
         fs::remove(file);
         // Same path, but now a link to a text file rather than the indexed audio.
         fs::create_symlink(root / "notes.txt", file);
       }},
      {"Swap - Pipe.mp3",
       [](const fs::path& file) {
         fs::remove(file);
         // A named pipe in place of the file. A read from it would block until a writer appears.
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
       }},
      // Another file of the same size and time in its place.
      {"Swap - Copy.mp3",
       [&](const fs::path& file) {
         // The old modification time is copied onto the replacement and the rename puts it in
         // place, so neither size nor time reveals the swap.
         const auto time = fs::last_write_time(file);
         fs::copy_file(root / "Swap - Kept.mp3", root / "copy.tmp");
         fs::last_write_time(root / "copy.tmp", time);
         fs::rename(root / "copy.tmp", file);
       }},
  };
  std::vector<std::string> targets;
  // All targets are taken while every file is still as indexed.
  for (const Case& c : cases) targets.push_back(server.MediaUrl(c.file).substr(server.baseUrl().size()));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string before = Exchange(server, targets[i]);
    ASSERT_EQ(StatusOf(before), 200) << cases[i].file;
    // Each file is served once as indexed, then swapped, then asked for again. The second answer
    // must be a plain-text 404, not the new content.
    cases[i].swap(root / cases[i].file);
    const std::string after = Exchange(server, targets[i]);
    EXPECT_EQ(StatusOf(after), 404) << cases[i].file;
    EXPECT_EQ(HeaderOf(after, "Content-Type"), "text/plain; charset=utf-8") << cases[i].file;
  }
  EXPECT_EQ(StatusOf(Exchange(server, kept)), 200);
  // The mismatch has the folders scanned again.
  EXPECT_TRUE(WaitUntil([&] {
    int scans = 0;
    // Each "scan done" line counts one finished scan. At least two are required.
    for (const std::string& line : server.serviceLog()) scans += line.find("scan done") != std::string::npos;
    return scans >= 2;
  }));
}

// A program run in the background for a test, ended when the test ends.
class Background {
 public:
  // args is taken by value, so the pointers in argv stay valid until posix_spawnp returns.
  explicit Background(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output go to /dev/null, while standard error is inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawnp looks argv[0] up on PATH. On failure pid_ stays -1, so the destructor does
    // nothing.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    // SIGTERM, then waitpid reaps the child, so each loop iteration's s_server is gone and its
    // port released before the next case.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

TEST(FrontCertificateTest, TheAuthorityVouchesForLocalNamesOnly) {
  CatalogServer server;
  ASSERT_TRUE(server.running());
  const std::string state = server.stateDir();
  TempDir work("vorel-front-certs");
  struct Case {
    const char* host;
    // 0 means curl trusted the certificate and finished the request.
    int curlExit;  // 60: the peer's certificate cannot be trusted
  } cases[] = {{"example.com", 60}, {"music.lan", 0}};
  for (const Case& c : cases) {
    const std::string key = work.path() + "/" + c.host + ".key";
    const std::string cert = work.path() + "/" + c.host + ".pem";
    const std::string request = work.path() + "/" + c.host + ".csr";
    const std::string extensions = work.path() + "/" + c.host + ".ext";
    // The subjectAltName carries the host name that curl checks against the URL.
    std::ofstream(extensions) << "subjectAltName=DNS:" << c.host << "\n";
    ASSERT_EQ(RunTool({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", key, "-subj", std::string("/CN=") + c.host, "-out", request}),
              0);
    // The leaf is signed with the service's own authority from its state folder. Whether the
    // authority vouches for the name is then tested by curl, not by this signing.
    ASSERT_EQ(RunTool({"openssl", "x509", "-req", "-in", request, "-CA", state + "/ca.pem", "-CAkey",
                       state + "/ca-key.pem", "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out",
                       cert}),
              0);
    const int port = FreeLoopbackPort();
    Background tlsServer({"openssl", "s_server", "-quiet", "-www", "-accept",
                          "127.0.0.1:" + std::to_string(port), "-cert", cert, "-key", key});
    // Waits until s_server accepts TCP connections before curl connects.
    ASSERT_TRUE(WaitUntil([&] { return LoopbackClient(port, "127.0.0.1").connected(); }));
    EXPECT_EQ(RunTool({"curl", "-sS", "-o", "/dev/null", "--cacert", state + "/ca.pem", "--resolve",
                       std::string(c.host) + ":" + std::to_string(port) + ":127.0.0.1",
                       "https://" + std::string(c.host) + ":" + std::to_string(port) + "/"}),
              c.curlExit)
        << c.host;
  }
}

TEST(FrontCertificateTest, AnAuthorityThatCannotBeUsedIsRefusedNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::vector<std::string> arguments;
    const char* message;
    bool startOver = true;  // the message says how to start over with a new authority
  } cases[] = {
      {"damaged key",
       [](const fs::path& dir) { std::ofstream(dir / "ca-key.pem") << "junk\n"; },
       {},
       "ca-key.pem: it is damaged"},
      {"unreadable key",
       [](const fs::path& dir) {
         fs::remove(dir / "ca-key.pem");
         fs::create_directory(dir / "ca-key.pem");
       },
       {},
       "ca-key.pem: "},
      {"folder open to others",
       [](const fs::path& dir) { fs::permissions(dir, fs::perms::others_read, fs::perm_options::add); },
       {},
       "must belong to you and be private",
       false},
      {"a public host name",
       [](const fs::path&) {},
       {"--host-name", "example.com"},
       "may not vouch for example.com"},
  };
  for (const Case& c : cases) {
    TempDir state("vorel-front-ca");
    {
      // The first service creates the authority in a fresh state folder. The block ends it before
      // the folder is spoiled.
      CatalogServer first({{}, {}, 0, state.path(), false});
      ASSERT_TRUE(first.running()) << c.name;
    }
    // The authority's bytes are read before spoiling, to prove the second start leaves ca.pem
    // untouched.
    const std::string authority = ReadFileBytes(fs::path(state.path()) / "ca.pem");
    c.spoil(state.path());
    CatalogServer second({{}, c.arguments, 0, state.path(), false});
    // The second start must fail, not make a new authority.
    EXPECT_FALSE(second.running()) << c.name;
    EXPECT_TRUE(ServiceLogHas(second, c.message)) << c.name;
    // Every case except the folder open to others advises moving the state folder aside to start
    // over.
    EXPECT_EQ(ServiceLogHas(second, "move the folder " + state.path() + " aside"), c.startOver) << c.name;
    EXPECT_EQ(ReadFileBytes(fs::path(state.path()) / "ca.pem"), authority) << c.name;  // never replaced
  }
}

}  // namespace
}  // namespace vorel::test
