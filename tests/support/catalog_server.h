// Starts the local search service (vorel-catalog) for a test and stops it afterwards.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorel::test {

// The sample library that the build generates for the service.
std::string SampleMusicDir();

// Every byte but letters, digits and "-._~" as %XX: a query value or a path piece.
std::string PercentEncodeBytes(std::string_view bytes);

struct CatalogOptions {
  std::vector<std::string> musicDirs{};  // --music; none: the service's default, the sample library
  std::vector<std::string> arguments{};  // any further arguments
  int pageSize = 0;                      // --page-size when above 0
  std::string stateDir{};                // --state-dir; empty: a fresh folder of its own, removed afterwards
  bool waitForScan = true;               // start() returns once the first scan is done
  // A command that runs the service in its own setting (a namespace, a socket handed over
  // by systemd-socket-activate, say): it is given the service's path and arguments after its
  // own ("{port}" in them stands for the service's port), and must end by executing them in
  // its own process. Empty: the service is started directly.
  std::vector<std::string> launcher{};
  // Variables set for the service's process. Unless given here, XDG_CONFIG_HOME points
  // into the state folder, so that no user-dirs file of the machine's decides what a
  // service without --music serves.
  std::vector<std::pair<std::string, std::string>> environment{};
  std::string executable{};  // empty: the vorel-catalog that the build made
};

struct CatalogRun {
  int status = -1;     // the exit status; -1 when it did not exit by itself in time
  std::string errors;  // what it wrote on standard error
  std::string output;  // and on standard output
};

// Runs vorel-catalog with `arguments` (shell words) until it ends, at most `seconds`.
CatalogRun RunCatalogToEnd(const std::string& arguments, int seconds);

class CatalogServer {
 public:
  // Starts vorel-catalog on a free port of 127.0.0.1, waits until it answers (and, unless
  // told otherwise, has finished its first scan), and points SSL_CERT_FILE of this process
  // at its CA so that the program's clients trust it.
  explicit CatalogServer(CatalogOptions options);
  // `musicDir` (empty: the sample library); a `pageSize` above 0 sets the songs per page.
  explicit CatalogServer(const std::string& musicDir = "", int pageSize = 0);
  ~CatalogServer();
  CatalogServer(const CatalogServer&) = delete;
  CatalogServer& operator=(const CatalogServer&) = delete;

  bool running() const;
  std::string host() const;  // "localhost:PORT"
  int port() const;
  int pid() const;              // the service's process, -1 once stopped
  std::string baseUrl() const;  // "https://localhost:PORT"
  std::string caFile() const;   // the service's CA certificate
  std::string stateDir() const;
  std::vector<std::string> accessLog() const;   // access-log lines written so far (standard output)
  std::vector<std::string> serviceLog() const;  // progress and warning lines so far (standard error)
  // Waits until a service-log line holds `text`; the line, or "" when `timeout` passed.
  std::string WaitForServiceLog(const std::string& text,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Stops the service (SIGTERM) and waits for it; the state folder stays until destruction.
  // The running test fails when the service had to be killed, ended with anything but
  // exit status 0, or wrote a sanitizer report ("Sanitizer", "runtime error"). The
  // destructor stops it the same way.
  void Stop();
  // How the service ended once stopped: its exit code, or -1 when it had to be killed or
  // ended by a signal.
  int exitCode() const;

  // The media address of the file `fileName` ("SINGER - SONG.ext", ".hq.ext" too) of a
  // song the service lists: the address that one of the song's links redirects to, found
  // through a search and the links, as the program finds it; an address that answers 404
  // when the service lists no such file.
  std::string MediaUrl(const std::string& fileName) const;
  // The same for a song listed as `listedName` ("SINGER - SONG") whose file is named
  // `fileName` on disk (bytes as they are there).
  std::string MediaUrl(const std::string& listedName, const std::string& fileName) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorel::test
