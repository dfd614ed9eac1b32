/*
 * Runs the vorel-catalog service as a child process for tests, on a freshly picked loopback port
 * and with a state folder of its own, and collects its stdout (the access log) and stderr on
 * LineCollector threads. The constructor retries StartOnce, which spawns the process and polls
 * until a TLS handshake succeeds against the ca.pem the service writes, optionally waiting for
 * "scan done" as well. While the server runs, SSL_CERT_FILE points at that certificate file, and
 * the destructor restores the previous value. Stop sends SIGTERM, reaps the process and turns a
 * kill, a non-zero exit or a sanitizer line on stderr into a gtest failure. MediaUrl finds a
 * song's media link by searching the service's page, and RunCatalogToEnd runs the executable to
 * completion under timeout(1).
 */
#include "support/catalog_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "support/run_tool.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Deleters that let unique_ptr free OpenSSL objects on every early return.
struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Owns an IPv4 TCP descriptor, -1 when socket() failed; CLOEXEC keeps it out of spawned children.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The port and address are stored in network byte order, as sockaddr_in requires.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port of 127.0.0.1 that was free a moment ago (the kernel's pick for port 0).
int PickFreePort() {
  // The socket is closed on return, so the port is free again but may be taken by someone else
  // before the service binds it; 0 means failure.
  Socket socket;
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (socket.fd() < 0 || ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// True when 127.0.0.1:port accepts a connection and completes a TLS handshake whose
// certificate is valid for "localhost" under `caFile`.
bool AnswersTls(int port, const std::string& caFile) {
  Socket socket;
  if (socket.fd() < 0) return false;
  // Two-second send and receive limits keep a silent listener from stalling the startup poll.
  timeval timeout{2, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const sockaddr_in address = Loopback(port);
  // A refused connection usually means the service is not listening yet.
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) return false;
  // With SSL_VERIFY_PEER the handshake itself fails when the chain does not lead to `caFile`.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), socket.fd()) != 1) return false;
  SSL_set_tlsext_host_name(ssl.get(), "localhost");
  // SNI selects the certificate, and SSL_set1_host makes verification also require that it names
  // "localhost".
  SSL_set1_host(ssl.get(), "localhost");
  const bool ok = SSL_connect(ssl.get()) == 1 && SSL_get_verify_result(ssl.get()) == X509_V_OK;
  // The close is announced only after a completed handshake.
  if (ok) SSL_shutdown(ssl.get());
  return ok;
}

// The last `count` lines of `lines`, one per line.
std::string LastLines(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    text += lines[i] + "\n";
  return text;
}

}  // namespace

// VOREL_BINARY_DIR is a compile-time macro.
std::string SampleMusicDir() { return std::string(VOREL_BINARY_DIR) + "/sample-music"; }

// The lines that a pipe brings, collected by a thread of their own.
class LineCollector {
 public:
  ~LineCollector() { Stop(); }
  // Start must be called once, before Stop; the thread reads until the writer's end is closed.
  void Start(int fd) {
    fd_ = fd;
    thread_ = std::thread([this] { Collect(); });
  }
  // Waits for the writer to close its end, then for the thread.
  void Stop() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Returns a copy taken under the lock, so callers may read it while collection goes on.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Returns the first collected line containing `text`; it returns empty on timeout or when the
  // pipe closed without a match, since `closed_` also ends the wait.
  std::string WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, timeout, [&] {
      for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) {
          found = line;
          return true;
        }
      }
      return closed_;
    });
    return found;
  }

 private:
  // Bytes are buffered until a newline, and each complete line is appended under the lock and
  // announced to waiters.
  void Collect() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // A return of 0 is end of file, and any error other than EINTR also ends collection.
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    // Trailing text without a final newline is kept as the last line.
    if (!pending.empty()) lines_.push_back(pending);
    closed_ = true;
    changed_.notify_all();
  }

  int fd_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool closed_ = false;
};

struct CatalogServer::Impl {
  CatalogOptions options;
  std::string stateDir;
  bool ownsStateDir = false;
  std::string caFile;
  std::optional<std::string> previousCertFile;  // SSL_CERT_FILE before this server
  // port is 0 until one is picked, and pid is -1 whenever no child is running.
  int port = 0;
  pid_t pid = -1;
  bool running = false;
  // exitCode stays -1 until a reaped process exits normally, and also when it was killed or died
  // by a signal.
  int exitCode = -1;
  std::unique_ptr<LineCollector> output;  // the access log
  std::unique_ptr<LineCollector> errors;  // progress and warnings

  // One start on a freshly picked port; false when the service exits or stays silent.
  bool StartOnce(const std::string& exe);
  void Stop();
};

bool CatalogServer::Impl::StartOnce(const std::string& exe) {
  port = PickFreePort();
  if (port == 0) return false;
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps the parent's pipe ends from leaking into unrelated children.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return false;
  }

  // Made qualities go into the state folder unless a test says otherwise.
  std::vector<std::string> args;
  for (std::string arg : options.launcher) {
    if (const std::size_t mark = arg.find("{port}"); mark != std::string::npos) {
      // Only the first "{port}" in each launcher argument is replaced; 6 is its length.
      arg.replace(mark, 6, std::to_string(port));
    }
    args.push_back(arg);
  }
  args.insert(args.end(), {exe, "--port", std::to_string(port), "--state-dir", stateDir});
  // The default cache folder is added only when the test's own arguments have no --cache-dir.
  if (std::find(options.arguments.begin(), options.arguments.end(), "--cache-dir") ==
      options.arguments.end()) {
    args.insert(args.end(), {"--cache-dir", stateDir + "/cache"});
  }
  for (const std::string& dir : options.musicDirs) {
    args.push_back("--music");
    args.push_back(dir);
  }
  if (options.pageSize > 0) {
    args.push_back("--page-size");
    args.push_back(std::to_string(options.pageSize));
  }
  // The test's arguments come last, after the fixed ones.
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  // The child's environment is the parent's with every variable the test names replaced by the
  // test's value; XDG_CONFIG_HOME defaults to the state folder.
  std::vector<std::pair<std::string, std::string>> variables = options.environment;
  if (std::none_of(variables.begin(), variables.end(),
                   [](const auto& v) { return v.first == "XDG_CONFIG_HOME"; }))
    variables.emplace_back("XDG_CONFIG_HOME", stateDir + "/config");
  std::vector<std::string> settings;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view name = std::string_view(*entry).substr(0, std::string_view(*entry).find('='));
    if (std::none_of(variables.begin(), variables.end(), [name](const auto& v) { return v.first == name; }))
      settings.emplace_back(*entry);
  }
  for (const auto& [name, value] : variables) settings.push_back(name + "=" + value);
  // The write ends are closed in the parent right after spawning, so the collectors see end of
  // file once the child exits.
  pid = SpawnProcess(args, outPipe[1], errPipe[1], &settings);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  output = std::make_unique<LineCollector>();
  errors = std::make_unique<LineCollector>();
  output->Start(outPipe[0]);
  errors->Start(errPipe[0]);
  // The collectors are started first, so Stop can join them even when spawning failed; with the
  // write ends closed they finish at once.
  if (pid < 0) {
    Stop();
    return false;
  }

  // A generous bound: a sanitizer build on a busy machine starts slowly.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  bool answers = false;
  while (!answers && Clock::now() < deadline) {
    int status = 0;
    // WNOHANG lets the loop notice an early exit without blocking; once reaped, pid is cleared so
    // Stop sends no signal.
    if (::waitpid(pid, &status, WNOHANG) == pid) {  // it gave up, e.g. the port was taken meanwhile
      pid = -1;
      Stop();
      return false;
    }
    std::error_code ec;
    // The certificate file must exist before the TLS probe can verify against it.
    answers = fs::exists(caFile, ec) && AnswersTls(port, caFile);
    // A launcher that listens for the service makes the certificates appear only once
    // something connects: knock.
    if (!answers && !options.launcher.empty() && !fs::exists(caFile, ec)) AnswersTls(port, caFile);
    if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Large test libraries take a while to scan: the bound is generous.
  if (answers && (!options.waitForScan || !errors->WaitFor("scan done", std::chrono::minutes(10)).empty())) {
    return true;
  }
  Stop();
  return false;
}

void CatalogServer::Impl::Stop() {
  // Everything that signals and reports applies only to a live child; a second call just finds pid
  // -1.
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    // A service stops in well under a second; the bound only keeps a hung stop from
    // hanging the test (a sanitizer build is slower to exit).
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool reaped = false;
    // Polls every 10 ms until the child is reaped or the 60-second bound passes, after which it is
    // killed.
    while (!(reaped = ::waitpid(pid, &status, WNOHANG) == pid) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    exitCode = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = -1;
    // The collectors are joined after reaping, so the log checked below holds all of the child's
    // output.
    if (output) output->Stop();
    if (errors) errors->Stop();
    // A service that needs killing, ends with a failure or reports a sanitizer finding
    // fails the test that ran it.
    const std::vector<std::string> log = errors ? errors->lines() : std::vector<std::string>{};
    std::string findings;
    for (const std::string& line : log) {
      if (line.find("Sanitizer") != std::string::npos || line.find("runtime error") != std::string::npos)
        findings += line + "\n";
    }
    if (!reaped) {
      ADD_FAILURE() << "vorel-catalog did not stop on SIGTERM and was killed; its last lines:\n"
                    << LastLines(log, 20);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "vorel-catalog stopped with "
                    << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status)))
                    << "; its last lines:\n"
                    << LastLines(log, 20);
    }
    if (!findings.empty()) ADD_FAILURE() << "vorel-catalog reported:\n" << findings << LastLines(log, 60);
  }
  // These also run when no child is left, as after a failed start, and are harmless when already
  // stopped.
  if (output) output->Stop();
  if (errors) errors->Stop();
}

// An empty musicDir passes no --music folder at all.
CatalogServer::CatalogServer(const std::string& musicDir, int pageSize)
    : CatalogServer(CatalogOptions{
          musicDir.empty() ? std::vector<std::string>{} : std::vector{musicDir}, {}, pageSize, "", true}) {}

// Without VOREL_CATALOG_EXE nothing is started and running() stays false.
CatalogServer::CatalogServer(CatalogOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
#ifdef VOREL_CATALOG_EXE
  impl_->stateDir = impl_->options.stateDir;
  if (impl_->stateDir.empty()) {
    std::string dir = (fs::temp_directory_path() / "vorel-catalog-state-XXXXXX").string();
    // When no state folder can be made, the server simply stays not running.
    if (!::mkdtemp(dir.data())) return;
    impl_->stateDir = dir;
    impl_->ownsStateDir = true;
  }
  impl_->caFile = (fs::path(impl_->stateDir) / "ca.pem").string();
  // Up to five attempts, each on a new port, since a picked port can be taken before the service
  // binds it.
  for (int attempt = 0; attempt < 5 && !impl_->running; ++attempt) {
    impl_->running =
        impl_->StartOnce(impl_->options.executable.empty() ? VOREL_CATALOG_EXE : impl_->options.executable);
  }
  if (impl_->running) {
    // The old value is saved for the destructor, and other TLS clients in the test process then
    // trust the service's CA.
    if (const char* previous = std::getenv("SSL_CERT_FILE")) impl_->previousCertFile = previous;
    ::setenv("SSL_CERT_FILE", impl_->caFile.c_str(), 1);
  }
#endif
}

CatalogServer::~CatalogServer() {
  impl_->Stop();
  // The environment is restored only when the constructor changed it, that is, when the start
  // succeeded.
  if (impl_->running) {
    if (impl_->previousCertFile) {
      ::setenv("SSL_CERT_FILE", impl_->previousCertFile->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }
  // A state folder supplied by the test is left in place; only one made here is removed.
  if (impl_->ownsStateDir) {
    std::error_code ignored;
    fs::remove_all(impl_->stateDir, ignored);
  }
}

bool CatalogServer::running() const { return impl_->running; }

// "localhost" is the name the TLS check in AnswersTls verifies.
std::string CatalogServer::host() const { return "localhost:" + std::to_string(impl_->port); }

int CatalogServer::port() const { return impl_->port; }

int CatalogServer::pid() const { return impl_->pid; }

std::string CatalogServer::baseUrl() const { return "https://" + host(); }

std::string CatalogServer::caFile() const { return impl_->caFile; }

std::string CatalogServer::stateDir() const { return impl_->stateDir; }

std::vector<std::string> CatalogServer::accessLog() const {
  return impl_->output ? impl_->output->lines() : std::vector<std::string>{};
}

std::vector<std::string> CatalogServer::serviceLog() const {
  return impl_->errors ? impl_->errors->lines() : std::vector<std::string>{};
}

std::string CatalogServer::WaitForServiceLog(const std::string& text,
                                             std::chrono::milliseconds timeout) const {
  return impl_->errors ? impl_->errors->WaitFor(text, timeout) : "";
}

void CatalogServer::Stop() { impl_->Stop(); }

int CatalogServer::exitCode() const { return impl_->exitCode; }

std::string CatalogServer::MediaUrl(const std::string& fileName) const {
  // For example "Artist - Song.hq.flac" gives the stem "Artist - Song"; a name without a dot is
  // used whole.
  std::string stem = fileName.substr(0, fileName.rfind('.'));
  if (stem.ends_with(".hq")) stem.resize(stem.size() - 3);
  return MediaUrl(stem, fileName);
}

std::string CatalogServer::MediaUrl(const std::string& stem, const std::string& fileName) const {
  // A URL under id 999999999 is returned whenever the real link cannot be found.
  const std::string missing = baseUrl() + "/media/999999999/" + PercentEncodeBytes(fileName);
  httplib::SSLClient client("localhost", port());
  client.set_ca_cert_path(caFile().c_str());
  client.enable_server_certificate_verification(true);
  client.set_follow_location(false);
  client.set_url_encode(false);  // targets go out exactly as written
  const std::string separator = " - ";
  const std::size_t split = stem.find(separator);
  // The stem must have the form "artist - title"; for example "A - B" is searched as kw=A%20B.
  if (split == std::string::npos) return missing;
  const auto page = client.Get(
      ("/?kw=" + PercentEncodeBytes(stem.substr(0, split) + " " + stem.substr(split + separator.size())))
          .c_str());
  if (!page || page->status != 200) return missing;
  // The row of the song, then each of its links until one leads to the file itself.
  const std::size_t row = page->body.find("class=\"song-name\">" + stem + "</td>");
  if (row == std::string::npos) return missing;
  const std::size_t rowEnd = page->body.find("</tr>", row);
  for (std::size_t link = page->body.find("<a href=\"", row); link < rowEnd;
       link = page->body.find("<a href=\"", link + 1)) {
    // 9 is the length of `<a href="`, so `start` is the first character of the link.
    const std::size_t start = link + 9;
    const std::string songLink = page->body.substr(start, page->body.find('"', start) - start);
    // Links are absolute, so the base URL is cut off to get the request path; with redirects not
    // followed, a media link shows up as a 302.
    const auto redirect = client.Get(songLink.substr(baseUrl().size()).c_str());
    if (!redirect || redirect->status != 302) continue;
    // cpp-httplib's client hands the Location decoded: encode its last piece again.
    const std::string location = redirect->get_header_value("Location");
    const std::size_t name = location.rfind('/') + 1;
    // The decoded last path segment must equal `fileName` exactly, and only that segment is
    // encoded again.
    if (location.find("/media/") != std::string::npos && location.substr(name) == fileName) {
      return location.substr(0, name) + PercentEncodeBytes(location.substr(name));
    }
  }
  return missing;
}

CatalogRun RunCatalogToEnd(const std::string& arguments, int seconds) {
  CatalogRun run;
#ifdef VOREL_CATALOG_EXE
  std::string output = (fs::temp_directory_path() / "vorel-catalog-output-XXXXXX").string();
  // mkstemp creates the file and fills in its name; only the name is needed, so the descriptor is
  // closed.
  const int outputFd = ::mkstemp(output.data());
  if (outputFd < 0) return run;
  ::close(outputFd);
  // `arguments` is pasted into the shell command as written, so the shell splits and quotes it;
  // `2>&1 >file` sends stderr to the pipe and stdout to the file.
  const std::string command = "timeout " + std::to_string(seconds) + " '" + std::string(VOREL_CATALOG_EXE) +
                              "' " + arguments + " 2>&1 >'" + output + "'";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(::popen(command.c_str(), "r"), pclose);
  char buffer[4096];
  std::size_t got;
  while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) run.errors.append(buffer, got);
  const int status = pipe ? ::pclose(pipe.release()) : -1;
  // timeout(1) ends with 124 when it had to stop the service.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Exit 124 from timeout(1) and a death by signal both become -1.
  run.status = code == 124 ? -1 : code;
  std::ifstream file(output, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  std::error_code ignored;
  fs::remove(output, ignored);
#else
  (void)arguments;
  (void)seconds;
#endif
  return run;
}

// Keeps RFC 3986 unreserved characters and encodes every other byte as uppercase %XX, for example
// a space as %20 and the byte 0xC3 as %C3.
std::string PercentEncodeBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

}  // namespace vorel::test
