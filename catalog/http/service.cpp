/*
 * Serves the music catalog: a search page, a per-song redirect to the chosen quality, original
 * files, and lower tiers made from them. Each handler takes one snapshot of the song table from
 * the library and reads only from it for the whole request. Search and song answers build absolute
 * https links from the request's Host header. Media and made-tier answers pass the file or job on
 * to ServeFile and ServeMadeTier, which honour Range. InstallRoutes registers the four routes and
 * shared error, exception and log handlers.
 */
#include "catalog/http/service.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/http/media_response.h"
#include "catalog/http/result_page.h"
#include "catalog/http/url_codec.h"
#include "catalog/search/song_search.h"
#include "catalog/tiers/tier_offer.h"

namespace catalog {
namespace {

// The host (and port) that links on this service should use: the request's Host header
// when it is a plain host name or address, else localhost with the listening port.
std::string LinkHost(const httplib::Request& req, int port) {
  // Only letters, digits, dots, hyphens, colons and brackets pass: "example.org:8443" or
  // "[::1]:8443" is echoed, while a Host with a slash, space or quote falls back to localhost and
  // the port.
  const std::string host = req.get_header_value("Host");
  const bool plain = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
  });
  return plain ? host : "localhost:" + std::to_string(port);
}

// Everything after the first '?', still percent-encoded; empty when the target has no '?'.
std::string_view RawQuery(std::string_view target) {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A page number: decimal digits only.
std::optional<std::size_t> ParsePage(std::string_view text) {
  std::size_t value = 0;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars reports a value past size_t as out of range, so an overlong page number is refused
  // rather than wrapped.
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void HandleSearch(const httplib::Request& req, httplib::Response& res, const MusicLibrary& library,
                  const ServiceSettings& settings) {
  // Search pages are always sent whole, whatever ranges were requested.
  IgnoreRanges(req);
  const auto query = ParseQuery(RawQuery(req.target));
  if (!query) return Fail(res, 400, "Bad request: malformed query (percent-encoding or UTF-8)");
  std::size_t pageIndex = 0;
  // A missing p means page 0; an empty or non-numeric p is refused with 400.
  if (const auto page = QueryValue(*query, "p")) {
    const auto number = ParsePage(*page);
    if (!number) return Fail(res, 400, "Bad request: the page number p must be a whole number from 0");
    pageIndex = *number;
  }
  // Blanks around the keyword are trimmed, so " jazz " searches as "jazz"; a missing kw is an
  // empty keyword.
  const std::string keyword(TrimBlanks(QueryValue(*query, "kw").value_or("")));
  const std::string siteKey = QueryValue(*query, "lx").value_or("");

  const std::shared_ptr<const SongTable> songs = library.Snapshot();
  // Saturates rather than overflows: with 20 per page, any page index above SIZE_MAX/20 gives
  // SIZE_MAX as the first match.
  const std::size_t first = pageIndex > std::numeric_limits<std::size_t>::max() / settings.pageSize
                                ? std::numeric_limits<std::size_t>::max()
                                : pageIndex * settings.pageSize;
  const SearchPage found = SearchSongs(*songs, siteKey, keyword, first, settings.pageSize);
  ResultPage page;
  page.keyword = keyword;
  page.pageIndex = pageIndex;
  page.matchCount = found.matchCount;
  // Rounds up: 41 matches at 20 per page give 3 pages, 40 give 2, and 0 give 0.
  page.pageCount = (found.matchCount + settings.pageSize - 1) / settings.pageSize;
  const std::string base = "https://" + LinkHost(req, settings.port);
  for (const Song* song : found.songs) {
    ResultRow row{std::string(song->BestFile().artist()), std::string(song->BestFile().title()), {}};
    // Every offered tier becomes a /song/<id>/<word> link, and that route's redirect picks the
    // file or made tier.
    for (const OfferedTier& offered : OfferedTiers(*song)) {
      const std::string word(TierWord(offered.tier));
      row.links.push_back({base + "/song/" + std::to_string(song->id) + "/" + word, word,
                           std::string(TierLabel(offered.tier))});
    }
    page.rows.push_back(std::move(row));
  }
  res.set_content(RenderResultPage(page), "text/html; charset=utf-8");
}

// The last piece of a relative path: the file's own name.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Signed, so the "-?" that the media and made routes allow parses; trailing characters or an
// out-of-range value fail.
std::optional<std::int64_t> ParseId(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The media address of the tier as `song` offers it.
std::string TierLocation(const httplib::Request& req, const ServiceSettings& settings,
                         const OfferedTier& offered) {
  const std::string base = "https://" + LinkHost(req, settings.port);
  // An original is served as its own file under /media by its file name; otherwise the tier is
  // made from `source` and named "Artist - Title.mp3" under /made.
  if (offered.original) {
    return base + "/media/" + std::to_string(offered.original->id) + "/" +
           PercentEncodePath(BaseName(offered.original->relativePath()));
  }
  const FileRecord& source = *offered.source;
  return base + "/made/" + std::to_string(source.id) + "/" + std::string(TierWord(offered.tier)) + "/" +
         PercentEncodePath(std::string(source.artist()) + " - " + std::string(source.title()) + ".mp3");
}

void HandleSong(const httplib::Request& req, httplib::Response& res, const MusicLibrary& library,
                const ServiceSettings& settings) {
  IgnoreRanges(req);
  const auto id = ParseId(req.matches[1].str());
  const std::shared_ptr<const SongTable> songs = library.Snapshot();
  // The song route accepts only digits, so the id is never negative when cast.
  const Song* song = id ? songs->FindSong(static_cast<std::uint64_t>(*id)) : nullptr;
  const auto tier = TierFromWord(req.matches[2].str());
  if (!song || !tier) return Fail(res, 404, "Not found: no such song");
  for (const OfferedTier& offered : OfferedTiers(*song)) {
    if (offered.tier != *tier) continue;
    const std::string location = TierLocation(req, settings, offered);
    // 302, with the target also repeated in a plain-text body.
    res.set_redirect(location, 302);
    res.set_content("Found: " + location + "\n", "text/plain; charset=utf-8");
    return;
  }
  Fail(res, 404, "Not found: the song has no such quality");
}

// Ranges are kept here, unlike on pages, because ServeFile bounds and serves them.
void HandleMedia(const httplib::Request& req, httplib::Response& res, const MusicLibrary& library) {
  const auto id = ParseId(req.matches[1].str());
  const std::shared_ptr<const SongTable> songs = library.Snapshot();
  const FilePtr record = id ? songs->FindFile(*id) : nullptr;
  if (!record) return Fail(res, 404, "Not found: no such file");
  // A cue sheet's track is a range of its image, which is cut for it: not served yet.
  if (record->cue) return Fail(res, 404, "Not found: tracks of cue sheets are not served yet");
  ServeFile(req, res, songs->FullPath(*record), std::string(MimeType(record->format)));
}

void HandleMade(const httplib::Request& req, httplib::Response& res, const MusicLibrary& library,
                TierMaker& maker, const ServiceSettings& settings) {
  const auto id = ParseId(req.matches[1].str());
  const auto tier = TierFromWord(req.matches[2].str());
  const std::shared_ptr<const SongTable> songs = library.Snapshot();
  const FilePtr source = id ? songs->FindFile(*id) : nullptr;
  // Only a lower tier than the file's own is made from it.
  if (!source || !tier || MadeTierBitrate(*tier) == 0 || TierIndex(*tier) >= TierIndex(TierOfFile(*source))) {
    return Fail(res, 404, "Not found: no such quality");
  }
  if (source->cue) return Fail(res, 404, "Not found: tracks of cue sheets are not served yet");
  // Path, size, modification time, bitrate and tags go to the maker, whose answer is a cached file
  // or a running job.
  MadeTierRecipe recipe;
  recipe.sourcePath = songs->FullPath(*source);
  recipe.sourceSize = source->size;
  recipe.sourceMtimeNs = source->mtimeNs;
  recipe.bitrateKbps = MadeTierBitrate(*tier);
  recipe.artist = source->artist();
  recipe.title = source->title();
  recipe.album = source->album();
  ServeMadeTier(req, res, maker.Request(recipe), settings.firstBytesWait);
}

}  // namespace

void InstallRoutes(httplib::Server& server, const MusicLibrary& library, TierMaker& maker,
                   const ServiceSettings& settings, AccessLog& log) {
  // Settings are captured by value, but the library, maker and log by reference, so these must
  // outlive the server.
  server.Get("/", [&library, settings](const httplib::Request& req, httplib::Response& res) {
    HandleSearch(req, res, library, settings);
  });
  // At most 18 digits keeps every id within int64 range, so ParseId cannot overflow on these
  // routes.
  server.Get(R"(/song/([0-9]{1,18})/([a-z]+))",
             [&library, settings](const httplib::Request& req, httplib::Response& res) {
               HandleSong(req, res, library, settings);
             });
  server.Get(
      R"(/media/(-?[0-9]{1,18})/[^/]*)",
      [&library](const httplib::Request& req, httplib::Response& res) { HandleMedia(req, res, library); });
  server.Get(R"(/made/(-?[0-9]{1,18})/([a-z]+)/[^/]*)",
             [&library, &maker, settings](const httplib::Request& req, httplib::Response& res) {
               HandleMade(req, res, library, maker, settings);
             });
  // For an error status, a body already set by Fail is kept (Unhandled); otherwise a one-line text
  // for the status is filled in, with ranges dropped first.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        IgnoreRanges(req);
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const std::string text = res.status == 404   ? "Not found"
                                 : res.status == 400 ? "Bad request"
                                 : res.status == 416 ? "Range not satisfiable"
                                                     : "Error " + std::to_string(res.status);
        res.set_content(text + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));
  // Any exception a handler throws becomes a plain 500 with no detail from the exception.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Fail(res, 500, "Internal error");
  });
  // Each answered request is logged with its method, raw target and final status.
  server.set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
    log.Write(req.method, req.target, res.status);
  });
}

}  // namespace catalog
