// vorel-catalog: a music library service for Vorel. Reads its options, makes or reuses
// its TLS certificates, binds its address, opens the index and starts scanning the
// music folders, then serves HTTPS until SIGINT or SIGTERM. SIGHUP rescans the folders.
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "catalog/http/access_log.h"
#include "catalog/http/service.h"
#include "catalog/http/tls_files.h"
#include "catalog/library/music_library.h"
#include "catalog/options.h"
#include "catalog/tiers/tier_cache.h"
#include "catalog/tiers/tier_maker.h"
#include "platform/base/unique_fd.h"

namespace {

std::mutex stderrMutex;  // one line at a time from the server's and the scan's threads

void Say(const std::string& line) {
  std::lock_guard lock(stderrMutex);
  std::cerr << "vorel-catalog: " << line << std::endl;
}

// Why `address`:`port` cannot be bound, as the system tells it ("address already in
// use"), found by trying it once more.
std::string BindFailure(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) return gai_strerror(lookup);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  std::string reason = "no usable address";
  for (const addrinfo* info = found; info; info = info->ai_next) {
    vorel::platform::UniqueFd socket(
        ::socket(info->ai_family, info->ai_socktype | SOCK_CLOEXEC, info->ai_protocol));
    if (!socket) {
      reason = strerror(errno);
      continue;
    }
    int yes = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(socket.get(), info->ai_addr, info->ai_addrlen) == 0 && ::listen(socket.get(), 1) == 0) {
      return "it was taken a moment ago";
    }
    reason = strerror(errno);
  }
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

std::string UrlHost(const std::string& address) {
  if (address == "127.0.0.1" || address == "0.0.0.0" || address == "::" || address == "::1")
    return "localhost";
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = catalog::ParseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "vorel-catalog: " << error << "\nTry vorel-catalog --help\n";
    return 2;
  }
  if (options->help) {
    std::cout << catalog::HelpText();
    return 0;
  }
  // From here on, and in every thread, SIGINT, SIGTERM and SIGHUP reach only sigwait
  // below: one that comes while the service starts waits there, and stops it as soon as
  // it serves. A client that hangs up must not end the service through SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const auto tls = catalog::EnsureTlsFiles(options->stateDir, options->hostNames, error);
  if (!tls) {
    Say(error);
    return 1;
  }

  httplib::SSLServer server(tls->certFile.c_str(), tls->keyFile.c_str());
  if (!server.is_valid()) {
    Say("cannot load the server certificate " + tls->certFile);
    return 1;
  }
  // Address reuse for quick restarts, but not cpp-httplib's default port sharing: a second
  // service on the same port must fail to start rather than split the requests.
  server.set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Small answers (TLS tickets, pages) go out at once instead of waiting for the
    // client's delayed acknowledgement; accepted connections inherit it.
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  catalog::ServiceSettings settings;
  settings.pageSize = options->pageSize;
  if (options->port == 0) {
    settings.port = server.bind_to_any_port(options->listen);
  } else if (server.bind_to_port(options->listen, options->port)) {
    settings.port = options->port;
  }
  if (settings.port <= 0) {
    Say("cannot listen on " + options->listen + ":" + std::to_string(options->port) + ": " +
        BindFailure(options->listen, options->port));
    return 1;
  }

  catalog::LibrarySettings librarySettings;
  librarySettings.musicDirs = options->musicDirs;
  librarySettings.siteDirs = options->siteDirs;
  librarySettings.indexFile = options->indexFile;
  catalog::MusicLibrary library(librarySettings, Say);
  if (!library.Start(error)) {
    Say(error);
    return 1;
  }
  catalog::TierCache cache(options->cacheDir, options->cacheBytes, Say);
  std::vector<std::string> musicFolders = options->musicDirs;
  for (const auto& [key, folder] : options->siteDirs) musicFolders.push_back(folder);
  if (!cache.Open(musicFolders, error)) {
    Say(error);
    return 1;
  }
  catalog::TierMaker maker(cache, 0, Say, [&library](const catalog::MadeTierRecipe& recipe) {
    library.MarkUndecodable(recipe.sourcePath, recipe.sourceSize, recipe.sourceMtimeNs);
  });
  catalog::AccessLog log(stdout);
  catalog::InstallRoutes(server, library, maker, settings, log);

  Say("CA certificate: " + tls->caFile);
  Say("index: " + options->indexFile);
  Say("listening on https://" + UrlHost(options->listen) + ":" + std::to_string(settings.port) + "/");

  std::mutex listenMutex;
  std::condition_variable listenChanged;
  bool listenEnded = false;
  std::thread stopper([&] {
    int signal = 0;
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGHUP) library.Rescan();
    // A stop before the server listens does nothing: it is repeated until listening ends.
    std::unique_lock lock(listenMutex);
    do {
      server.stop();
    } while (!listenChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return listenEnded; }));
  });
  const bool listened = server.listen_after_bind();
  {
    std::lock_guard lock(listenMutex);
    listenEnded = true;
  }
  listenChanged.notify_all();
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the waiting thread if no signal came
  stopper.join();
  return listened ? 0 : 1;
}
