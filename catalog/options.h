// The command line of vorel-catalog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace catalog {

struct Options {
  // The main collection's folders; with neither these nor site folders given, those of
  // ChooseDefaultMusic (default_music.h): the user's music folder or the sample library.
  std::vector<std::string> musicDirs;
  std::vector<std::pair<std::string, std::string>> siteDirs;  // site key, folder
  std::string stateDir;   // $XDG_STATE_HOME/vorel-catalog or ~/.local/state/vorel-catalog unless given
  std::string indexFile;  // STATE/index.sqlite unless given
  std::string listen = "127.0.0.1";
  int port = 8443;                     // 0: any free port
  std::vector<std::string> hostNames;  // names for the certificate besides localhost
  std::size_t pageSize = 10;
  std::string cacheDir;  // made tiers: $XDG_CACHE_HOME/vorel-catalog or ~/.cache/vorel-catalog unless given
  std::uint64_t cacheBytes = 2'000'000'000;
  // --allow values: networks ("192.168.1.0/24") or "any"; none: loopback, and the private
  // ranges too when listening wider than loopback.
  std::vector<std::string> allow;
  bool help = false;
};

// The site keys that the program sends.
inline const std::vector<std::string> kSiteKeys = {"kuwo", "qq", "wy", "kg", "migu"};

// Reads the arguments; nothing (and `error` set) when one is unknown or out of range.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);

std::string HelpText();

}  // namespace catalog
