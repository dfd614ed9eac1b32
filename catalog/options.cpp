/*
 * Turns the command line into Options and writes the help text. ParseOptions first fills in the
 * state and cache folders from the XDG variables. It then walks the arguments once, checking each
 * value as it is taken, and returns at the first bad one with a message in `error`. Last it fills
 * in what depends on the whole line: the default music when no folder was given, and the index
 * under the final state folder.
 */
#include "catalog/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "catalog/default_music.h"
#include "catalog/front/allow_list.h"
#include "platform/base/user_dirs.h"

namespace catalog {
namespace {

// The service's folder under the XDG base folder named by `variable` (an absolute path),
// or under `homeFallback` in the home folder.
std::string ServiceDir(const char* variable, std::string_view homeFallback) {
  // Both default folders come through here, so the state and the cache each get their own folder
  // named vorel-catalog under their base folder.
  return vorel::platform::XdgBaseDir(variable, homeFallback) + "/vorel-catalog";
}

std::string DefaultStateDir() { return ServiceDir("XDG_STATE_HOME", ".local/state"); }

std::string DefaultCacheDir() { return ServiceDir("XDG_CACHE_HOME", ".cache"); }

// "2G", "500M", "64K" (powers of 1000) or a number of bytes.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
  // Stays 1 when the last character is not a unit letter, so a plain byte count is parsed whole;
  // "500M" gives unit 1'000'000 and text "500", so 500'000'000 bytes.
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1'000;
        break;
      case 'M':
      case 'm':
        unit = 1'000'000;
        break;
      case 'G':
      case 'g':
        unit = 1'000'000'000;
        break;
      case 'T':
      case 't':
        unit = 1'000'000'000'000;
        break;
    }
    // Drops the unit letter only when one was found. A lone "G" is left empty here and is refused
    // below.
    if (unit != 1) text.remove_suffix(1);
  }
  std::uint64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses empty text ("" or a bare "K"), a sign or a non-digit (from_chars into an unsigned type
  // takes no '-'), anything left over ("2GB" ends in 'B', which is no unit, so parsing stops at
  // 'G'; "1.5G" stops at '.'), and any value whose product would pass UINT64_MAX. Because `value`
  // is at most UINT64_MAX / unit, the multiplication below cannot wrap.
  if (text.empty() || status != std::errc() || end != text.data() + text.size() ||
      value > UINT64_MAX / unit) {
    return std::nullopt;
  }
  return value * unit;
}

// The whole text must be one long: "+5", " 5" and "5x" are refused, while "-1" parses, and the
// callers' range checks reject it.
std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A DNS name or an IP address: letters, digits, ".", "-", ":" (IPv6), nothing else.
bool IsHostName(std::string_view name) {
  // Only the character set and length are checked, not the shape, so "1.2.3" or "::" pass here.
  // Longer than 253 characters is refused.
  return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':';
  });
}

// Every option that takes a value; any other argument except --help and -h is refused as unknown.
// --state-dir and --tls-dir are both listed and set the same field.
constexpr std::string_view kValued[] = {"--music",     "--site",      "--state-dir",  "--tls-dir",
                                        "--index",     "--listen",    "--host-name",  "--port",
                                        "--page-size", "--cache-dir", "--cache-size", "--allow"};

}  // namespace

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
  Options options;
  // Set before the loop so that --state-dir and --cache-dir, wherever they appear, replace them.
  options.stateDir = DefaultStateDir();
  options.cacheDir = DefaultCacheDir();
  // Options are applied in order. A later value of a single-valued option replaces an earlier one,
  // while --music, --site, --host-name and --allow accumulate.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help does not end parsing: an error later on the line is still returned, and the caller
    // shows help only when parsing succeeded.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued)) {
      error = "unknown option: " + std::string(arg);
      return std::nullopt;
    }
    // The next argument is taken as the value whatever it looks like, so "--music --port" stores
    // "--port" as a folder. An empty value is refused.
    if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
      error = std::string(arg) + " needs a value";
      return std::nullopt;
    }
    const std::string value = argv[++i];
    if (arg == "--music") {
      options.musicDirs.push_back(value);
    } else if (arg == "--site") {
      // Splits at the first '=', so the folder may itself hold '='. "wy=/srv/wy" gives key "wy"
      // and folder "/srv/wy". "wy=" fails the equals + 1 check, and "wy" has no '=' (npos, so the
      // key is the whole text) and fails the npos check.
      const std::size_t equals = value.find('=');
      const std::string key = value.substr(0, equals);
      if (equals == std::string::npos || equals + 1 == value.size() ||
          std::find(kSiteKeys.begin(), kSiteKeys.end(), key) == kSiteKeys.end()) {
        error = "--site takes KEY=FOLDER with KEY one of kuwo, qq, wy, kg, migu";
        return std::nullopt;
      }
      options.siteDirs.emplace_back(key, value.substr(equals + 1));
    } else if (arg == "--state-dir" || arg == "--tls-dir") {
      options.stateDir = value;
    } else if (arg == "--index") {
      options.indexFile = value;
    } else if (arg == "--listen") {
      if (!IsHostName(value)) {
        error = "--listen takes an address, such as 0.0.0.0, :: or 192.168.1.20";
        return std::nullopt;
      }
      options.listen = value;
    } else if (arg == "--host-name") {
      if (!IsHostName(value)) {
        error = "--host-name takes a host name or an IP address";
        return std::nullopt;
      }
      options.hostNames.push_back(value);
    } else if (arg == "--allow") {
      // "any" is taken literally; every other value must parse as a network, though only the text
      // is stored for later use.
      if (value != "any" && !front::ParseNetwork(value)) {
        error = "--allow takes a network such as 192.168.1.0/24, fd00::/8 or 10.0.0.7, or any";
        return std::nullopt;
      }
      options.allow.push_back(value);
    } else if (arg == "--cache-dir") {
      options.cacheDir = value;
    } else if (arg == "--cache-size") {
      const auto size = ParseSize(value);
      if (!size) {
        error = "--cache-size takes a size such as 2G, 500M or a number of bytes";
        return std::nullopt;
      }
      options.cacheBytes = *size;
    } else if (arg == "--port") {
      const auto port = ParseNumber(value);
      // 0 is accepted, meaning any free port per the help text.
      if (!port || *port < 0 || *port > 65535) {
        error = "--port takes a number from 0 to 65535";
        return std::nullopt;
      }
      options.port = static_cast<int>(*port);
    } else {
      const auto size = ParseNumber(value);
      if (!size || *size < 1 || *size > 1000) {
        error = "--page-size takes a number from 1 to 1000";
        return std::nullopt;
      }
      options.pageSize = static_cast<std::size_t>(*size);
    }
  }
  // The default applies only when neither --music nor --site was given, so a line with only --site
  // gets no default music folder. The chosen default supplies both lists together.
  if (options.musicDirs.empty() && options.siteDirs.empty()) {
    DefaultMusic music = ChooseDefaultMusic();
    options.musicDirs = std::move(music.musicDirs);
    options.siteDirs = std::move(music.siteDirs);
  }
  // Done after the loop so the index follows the final state folder: "--index" absent and
  // "--state-dir /s" anywhere on the line give "/s/index.sqlite".
  if (options.indexFile.empty()) options.indexFile = options.stateDir + "/index.sqlite";
  return options;
}

// Two raw string literals are joined around SampleMusicDir(), so the sample folder's path is
// worked out each time the text is built. In the raw literals, the trailing backslash of the
// example line is printed as it stands.
std::string HelpText() {
  return std::string(R"(Usage: vorel-catalog [--music DIR]... [--site KEY=DIR]... [options]

A music library service for Vorel, on HTTPS. It indexes the audio files of the music
folders (MP3, FLAC, Ogg Vorbis, Opus, M4A/AAC/ALAC, WAV, AIFF, WavPack; told by their
bytes) by their tags, and the tracks of cue sheets beside one-file album images, and
answers the program's searches and plays.

  --music DIR        a folder of the collection, walked recursively (may be given more
                     than once; folders may not overlap). Without --music and --site:
                     the user's music folder, XDG_MUSIC_DIR of
                     $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs), when
                     it exists and is not the home folder; else the sample library
                     )") +
         SampleMusicDir() + R"(,
                     with its folder wy given to the site key wy
  --site KEY=DIR     gives the site key KEY (kuwo, qq, wy, kg, migu) a collection of
                     its own; a search for a key without one searches the main
                     collection. A site folder inside a --music folder belongs to its
                     site only; any other overlap is refused
  --state-dir DIR    where the service keeps its index and its certificates (default:
                     $XDG_STATE_HOME/vorel-catalog, else ~/.local/state/vorel-catalog);
                     --tls-dir is the same option. Clients trust the service through
                     DIR/ca.pem
  --index FILE       the index (default: STATE/index.sqlite)
  --listen ADDR      the address to listen on (default 127.0.0.1: this machine only;
                     0.0.0.0 or :: for every network). Started by systemd's socket
                     activation, the service serves the socket it is handed instead
  --allow NET        admit clients from the network NET only, such as 192.168.1.0/24,
                     fd00::/8 or 10.0.0.7 (may be given more than once); --allow any
                     admits every address. Without it: this machine only when listening
                     on loopback, else this machine and the private ranges (10/8,
                     172.16/12, 192.168/16, 169.254/16, fc00::/7, fe80::/10). Other
                     clients are closed before TLS, with one log line per address and
                     minute
  --port N           the port to listen on (default 8443; 0 picks a free one)
  --host-name NAME   a name or address by which other machines reach the service, for
                     its certificate (may be given more than once; localhost and
                     127.0.0.1 are always in it)
  --page-size N      songs per result page (default 10)
  --cache-dir DIR    where the qualities that the service makes are kept (default:
                     $XDG_CACHE_HOME/vorel-catalog, else ~/.cache/vorel-catalog); a
                     folder of its own, neither in nor around a music folder
  --cache-size SIZE  how much they may take, such as 2G or 500M (default 2G); the
                     least recently used go first
  --help             this text

Songs: each recording is one song (files whose artist, title and album agree, the
folder standing for a missing album, and whose lengths differ by at most 2 s). Names
come from the tags; without them from the file name ("NN ARTIST - TITLE.ext", "ARTIST -
ALBUM - NN - TITLE.ext"), then from the nearest folders "Artist/Album/NN Title.ext"
(never from containers such as "untagged" or "Compilations"). A cue sheet's tracks are
songs of their own (TITLE and PERFORMER per track, else the sheet's); its image is not.
A song offers every quality up to its best file: standard (MP3, 128 kbit/s), high (MP3,
320 kbit/s) and lossless (the FLAC, WAV, ALAC, AIFF or WavPack file; for a cue track, a
FLAC cut from the image). An MP3 is served as it is (256 kbit/s or more as high, others
as standard); AAC, Vorbis and Opus files only serve to make MP3s, up to their own bit
rate. A missing quality is made from the best file (lossless first) with GStreamer and
LAME, in stereo, with the file's tags and front picture, sent while it is made, and kept
in the cache.

The index is built on the first start; later starts read again only the files whose
size or time changed. Changes while the service runs are picked up through inotify
(and by a rescan every ten minutes, or at once on SIGHUP). The service never writes into
the music folders. Links in them are followed when they are scanned; a file is served
only while it is the very file that was indexed (a file swapped since answers 404 and
has the folders scanned again).

Requests:
  GET /?kw=KEYWORD&p=PAGE&lx=SITE   result page (UTF-8 HTML); every word of the keyword
                                    must be in the artist, title or album (case, width,
                                    accents, kana and traditional/simplified Chinese
                                    folded, punctuation left out; words match at the
                                    start of a word, numbers whole); PAGE counts from 0
  GET /song/ID/TIER                 302 to the song's file (TIER: standard, high,
                                    lossless)
  GET /media/FILE/NAME              the file itself, with byte ranges
  GET /made/FILE/TIER/NAME          a quality made from the file (as it is made, or
                                    from the cache with byte ranges)
  GET|POST /rest/NAME[.view]        the Subsonic API (ping, getLicense,
                                    getOpenSubsonicExtensions, getMusicFolders,
                                    search3, getSong, stream, download, star, unstar,
                                    setRating, scrobble, getNowPlaying, getStarred2,
                                    getPlaylists, getPlaylist, createPlaylist,
                                    updatePlaylist, deletePlaylist, getUser,
                                    getScanStatus, startScan), for the users of
                                    `vorel-catalog user`
HEAD is answered from what is known and never starts making a quality; a client address
has at most 4 qualities being made at once (past that: 503 with Retry-After).
Each request is logged on standard output as "METHOD TARGET STATUS"; progress and
warnings go to standard error. SIGTERM or SIGINT stops the service: it stops accepting,
lets answers in flight finish for up to 5 s and exits.

Users of the Subsonic API (kept in the index, passwords encrypted under
STATE/password.key; the first added is the admin; works while the service runs):
  vorel-catalog user add|remove|passwd NAME [--password-file FILE] [--state-dir DIR]
  vorel-catalog user list [--state-dir DIR]

Serving the home network:
  vorel-catalog --music ~/Music --listen 0.0.0.0 --host-name music.lan \
                --allow 192.168.1.0/24
)";
}

}  // namespace catalog
