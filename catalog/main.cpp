// vorel-catalog: a music library service for Vorel. Reads its options, makes or reuses
// its TLS certificates, takes its listening socket (handed over by systemd, or bound),
// opens the index and starts scanning the music folders, then serves HTTPS until SIGINT
// or SIGTERM, when it stops gracefully and exits 0. SIGHUP rescans the folders.
#include <pthread.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "catalog/front/allow_list.h"
#include "catalog/front/front_server.h"
#include "catalog/front/listen_socket.h"
#include "catalog/front/tls_files.h"
#include "catalog/library/music_library.h"
#include "catalog/options.h"
#include "catalog/routes/access_log.h"
#include "catalog/routes/catalog_routes.h"
#include "catalog/subsonic/iso_time.h"
#include "catalog/subsonic/subsonic_router.h"
#include "catalog/subsonic/user_data_upkeep.h"
#include "catalog/tiers/tier_cache.h"
#include "catalog/tiers/tier_maker.h"
#include "catalog/user_command.h"
#include "catalog/users/authenticator.h"
#include "catalog/users/user_data.h"

namespace {

std::mutex stderrMutex;  // one line at a time from the front's, the scan's and the makers' threads

void Say(const std::string& line) {
  std::lock_guard lock(stderrMutex);
  std::cerr << "vorel-catalog: " << line << std::endl;
}

// The API's music folders: the --music folders, then the --site ones, named by their
// own names.
std::vector<catalog::subsonic::ApiFolder> ApiFolders(const catalog::Options& options) {
  std::vector<catalog::subsonic::ApiFolder> folders;
  const auto add = [&folders](const std::string& dir, const std::string& collection) {
    std::filesystem::path path(dir);
    if (!path.has_filename()) path = path.parent_path();
    const std::string name = path.filename().string();
    folders.push_back({static_cast<int>(folders.size()) + 1, name.empty() ? dir : name, collection});
  };
  for (const auto& dir : options.musicDirs) add(dir, "");
  for (const auto& [key, dir] : options.siteDirs) add(dir, key);
  return folders;
}

std::string UrlHost(const std::string& address) {
  if (address == "127.0.0.1" || address == "0.0.0.0" || address == "::" || address == "::1")
    return "localhost";
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

int main(int argc, char** argv) {
  if (catalog::IsUserCommand(argc, argv)) return catalog::RunUserCommand(argc, argv);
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

  auto socket = catalog::front::OpenListenSocket(options->listen, options->port, error);
  if (!socket) {
    Say(error);
    return 1;
  }
  const std::string listenAddress = socket->address;
  const int port = socket->port;
  const bool inherited = socket->inherited;

  catalog::LibrarySettings librarySettings;
  librarySettings.musicDirs = options->musicDirs;
  librarySettings.siteDirs = options->siteDirs;
  librarySettings.indexFile = options->indexFile;
  // What the users keep of the collection: opened once the index is, and kept in step
  // with it after each whole scan.
  std::unique_ptr<catalog::UserData> userData;
  std::optional<catalog::subsonic::UserDataUpkeep> upkeep;
  librarySettings.scanned = [&upkeep](const std::shared_ptr<const catalog::SongTable>& songs,
                                      const catalog::LibrarySettings::AlbumsOf& albums) {
    std::string upkeepError;
    if (upkeep && !upkeep->Scanned(songs, albums, catalog::subsonic::NowMs(), upkeepError)) {
      Say("the users' data cannot be kept in step with the collection: " + upkeepError);
    }
  };
  catalog::MusicLibrary library(librarySettings, Say);
  if (!library.Open(error)) {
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
  std::optional<catalog::TierMaker> maker(
      std::in_place, cache, 0, Say, [&library](const catalog::MadeTierRecipe& recipe) {
        library.MarkUndecodable(recipe.sourcePath, recipe.sourceSize, recipe.sourceMtimeNs);
      });
  catalog::AccessLog log(stdout);
  catalog::ServiceSettings settings;
  settings.pageSize = options->pageSize;
  settings.port = port;
  catalog::CatalogRoutes routes(library, *maker, settings, log);

  // The users of the Subsonic API, in the same index file.
  auto passwords = catalog::PasswordBox::Open(options->stateDir + "/password.key", error);
  auto users =
      passwords ? catalog::UserStore::Open(options->indexFile, std::move(*passwords), error) : std::nullopt;
  if (!users) {
    Say(error);
    return 1;
  }
  userData = catalog::UserData::Open(options->indexFile, error);
  if (!userData) {
    Say(error);
    return 1;
  }
  upkeep.emplace(*userData, library.Snapshot());
  catalog::Authenticator authenticator(std::move(*users));
  catalog::subsonic::ApiSettings apiSettings;
  apiSettings.serverVersion = VOREL_VERSION;
  apiSettings.folders = ApiFolders(*options);
  apiSettings.cacheFolder = options->cacheDir;
  catalog::subsonic::SubsonicRouter router(library, routes, authenticator, *userData, std::move(apiSettings));

  catalog::front::FrontSettings frontSettings;
  frontSettings.certFile = tls->certFile;
  frontSettings.keyFile = tls->keyFile;
  frontSettings.allow = catalog::front::AllowList::FromOptions(options->allow, listenAddress);
  catalog::front::FrontServer server(frontSettings, router, Say);
  if (!server.Open(std::move(*socket), error)) {
    Say(error);
    return 1;
  }

  Say("CA certificate: " + tls->caFile);
  Say("index: " + options->indexFile);
  Say("clients admitted: " + frontSettings.allow.Describe());
  Say("listening on https://" + UrlHost(listenAddress) + ":" + std::to_string(port) + "/" +
      (inherited ? " (socket handed over by systemd)" : ""));

  library.StartScanning();  // only now: a scan held up by its log never holds up the front

  std::thread stopper([&server, &stopSignals, &library] {
    int signal = 0;
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGHUP) library.Rescan();
    server.Stop();
  });
  server.Run();
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the waiting thread if no signal came
  stopper.join();
  // Jobs end (and tell those who wait on them) while the front's context is still there;
  // the index closes with the library, last.
  maker.reset();
  router.Stop();
  Say("stopped");
  return 0;
}
