#include "catalog/http/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/http/result_page.h"
#include "catalog/http/url_codec.h"
#include "catalog/search/song_search.h"
#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

void Fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

// The host (and port) that links on this service should use: the request's Host header
// when it is a plain host name or address, else localhost with the listening port.
std::string LinkHost(const httplib::Request& req, int port) {
  const std::string host = req.get_header_value("Host");
  const bool plain = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
  });
  return plain ? host : "localhost:" + std::to_string(port);
}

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
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Pages, redirects and error texts are always sent whole; only media honour Range.
void IgnoreRanges(const httplib::Request& req) { const_cast<httplib::Request&>(req).ranges.clear(); }

void HandleSearch(const httplib::Request& req, httplib::Response& res, const MusicLibrary& library,
                  const ServiceSettings& settings) {
  IgnoreRanges(req);
  const auto query = ParseQuery(RawQuery(req.target));
  if (!query) return Fail(res, 400, "Bad request: malformed query (percent-encoding or UTF-8)");
  std::size_t pageIndex = 0;
  if (const auto page = QueryValue(*query, "p")) {
    const auto number = ParsePage(*page);
    if (!number) return Fail(res, 400, "Bad request: the page number p must be a whole number from 0");
    pageIndex = *number;
  }
  const std::string keyword(TrimBlanks(QueryValue(*query, "kw").value_or("")));
  const std::string siteKey = QueryValue(*query, "lx").value_or("");

  const std::shared_ptr<const SongTable> songs = library.Snapshot();
  const std::size_t first = pageIndex > std::numeric_limits<std::size_t>::max() / settings.pageSize
                                ? std::numeric_limits<std::size_t>::max()
                                : pageIndex * settings.pageSize;
  const SearchPage found = SearchSongs(*songs, siteKey, keyword, first, settings.pageSize);
  ResultPage page;
  page.keyword = keyword;
  page.pageIndex = pageIndex;
  page.matchCount = found.matchCount;
  page.pageCount = (found.matchCount + settings.pageSize - 1) / settings.pageSize;
  const std::string base = "https://" + LinkHost(req, settings.port);
  for (const Song* song : found.songs) {
    ResultRow row{std::string(song->BestFile().artist()), std::string(song->BestFile().title()), {}};
    for (const Tier tier : kTiers) {
      if (!song->originals[TierIndex(tier)]) continue;
      const std::string word(TierWord(tier));
      row.links.push_back(
          {base + "/song/" + std::to_string(song->id) + "/" + word, word, std::string(TierLabel(tier))});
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

std::optional<std::int64_t> ParseId(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void HandleSong(const httplib::Request& req, httplib::Response& res, const MusicLibrary& library,
                const ServiceSettings& settings) {
  IgnoreRanges(req);
  const auto id = ParseId(req.matches[1].str());
  const std::shared_ptr<const SongTable> songs = library.Snapshot();
  const Song* song = id ? songs->FindSong(static_cast<std::uint64_t>(*id)) : nullptr;
  const auto tier = TierFromWord(req.matches[2].str());
  if (!song || !tier || !song->originals[TierIndex(*tier)]) return Fail(res, 404, "Not found: no such song");
  const FileRecord& file = *song->originals[TierIndex(*tier)];
  const std::string location = "https://" + LinkHost(req, settings.port) + "/media/" +
                               std::to_string(file.id) + "/" +
                               PercentEncodePath(BaseName(file.relativePath()));
  res.set_redirect(location, 302);
  res.set_content("Found: " + location + "\n", "text/plain; charset=utf-8");
}

// Bounds byte ranges by the content's size: ends past the last byte are cut back, ranges
// that start past it are dropped, and a request of more than 16 ranges is answered
// whole. False when no range is left to serve.
bool BoundRanges(httplib::Ranges& ranges, std::size_t size) {
  constexpr std::size_t kMaxRanges = 16;
  if (ranges.empty()) return true;
  if (ranges.size() > kMaxRanges) {
    ranges.clear();
    return true;
  }
  const auto last = static_cast<ssize_t>(size) - 1;
  httplib::Ranges bounded;
  for (auto [first, end] : ranges) {
    if (first < 0) {  // suffix range: the last `end` bytes
      if (end <= 0) continue;
      first = std::max<ssize_t>(0, last + 1 - end);
      end = last;
    } else {
      if (first > last) continue;
      if (end < 0 || end > last) end = last;
      if (end < first) continue;
    }
    bounded.emplace_back(first, end);
  }
  ranges = std::move(bounded);
  return !ranges.empty();
}

void HandleMedia(const httplib::Request& req, httplib::Response& res, const MusicLibrary& library) {
  const auto id = ParseId(req.matches[1].str());
  const std::shared_ptr<const SongTable> songs = library.Snapshot();
  const FilePtr record = id ? songs->FindFile(*id) : nullptr;
  if (!record) return Fail(res, 404, "Not found: no such file");
  auto file = std::make_shared<vorel::platform::UniqueFd>(
      ::open(songs->FullPath(*record).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!*file || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Fail(res, 404, "Not found: the file is no longer there");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::string type(MimeType(record->format));
  // cpp-httplib serves the ranges as it parsed them, without bounding them by the size
  // of the content; bound them here (the request object is the server's own, not const).
  auto& ranges = const_cast<httplib::Request&>(req).ranges;
  if (!BoundRanges(ranges, size)) {
    ranges.clear();
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return Fail(res, 416, "Range not satisfiable");
  }
  if (size == 0) {
    res.set_content("", type);
    return;
  }
  res.set_content_provider(
      size, type, [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        const std::size_t want = std::min(length, sizeof buffer);
        const ssize_t got = ::pread(file->get(), buffer, want, static_cast<off_t>(offset));
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<std::size_t>(got));
      });
}

}  // namespace

void InstallRoutes(httplib::Server& server, const MusicLibrary& library, const ServiceSettings& settings,
                   AccessLog& log) {
  server.Get("/", [&library, settings](const httplib::Request& req, httplib::Response& res) {
    HandleSearch(req, res, library, settings);
  });
  server.Get(R"(/song/([0-9]{1,18})/([a-z]+))",
             [&library, settings](const httplib::Request& req, httplib::Response& res) {
               HandleSong(req, res, library, settings);
             });
  server.Get(
      R"(/media/(-?[0-9]{1,18})/[^/]*)",
      [&library](const httplib::Request& req, httplib::Response& res) { HandleMedia(req, res, library); });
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
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Fail(res, 500, "Internal error");
  });
  server.set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
    log.Write(req.method, req.target, res.status);
  });
}

}  // namespace catalog
