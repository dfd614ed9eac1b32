/*
 * Maps each GET or HEAD request to an answer, choosing by the pieces of its decoded path. A search
 * goes to the CPU pool as cpuWork. Song, media and most made requests are answered at once in
 * routed.now, while a making already under way is answered through routed.awaited once its length
 * is known. Each handler takes its own shared_ptr snapshot of the library, so the records it reads
 * stay alive even if a rescan swaps the table, and a file that no longer matches its record
 * triggers Rescan.
 */
#include "catalog/routes/catalog_routes.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/routes/media_answers.h"
#include "catalog/routes/result_page.h"
#include "catalog/routes/url_codec.h"
#include "catalog/scan/cue_reader.h"
#include "catalog/search/song_search.h"
#include "catalog/tiers/tier_offer.h"

namespace catalog {
namespace {

// How long a client told that a quality is busy should wait before asking again.
constexpr const char* kRetryAfterSeconds = "5";

// The host (and port) that links on this service should use: the request's Host header
// when it is a plain host name or address, else localhost with the listening port.
std::string LinkHost(const front::Request& request, int port) {
  const std::string& host = request.host;
  // Only letters, digits, dots, dashes, colons and brackets pass, which covers names, IPv4 and
  // bracketed IPv6 with a port. A Host holding a quote, slash, space or control byte falls back to
  // localhost:PORT.
  const bool plain = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
  });
  return plain ? host : "localhost:" + std::to_string(port);
}

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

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
  // A number beyond size_t fails with result_out_of_range, so a huge p answers 400 rather than
  // wrapping.
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An id of one to eighteen digits, with a leading "-" where `signedId`.
std::optional<std::int64_t> ParseId(std::string_view text, bool signedId) {
  // Eighteen digits stay below 2^63, so the parse cannot overflow. Media and Made allow a "-", but
  // Song does not.
  const std::string_view digits = signedId && text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 18 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  // text still holds the "-", so from_chars reads the sign as well: "-42" gives -42.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The pieces of a decoded path after its leading "/".
std::vector<std::string_view> Pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  if (path.starts_with('/')) path.remove_prefix(1);
  // Each slash ends a piece: "/song/7/mp3" gives {"song", "7", "mp3"}, and a trailing slash leaves
  // an empty last piece.
  for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos; path.remove_prefix(slash + 1)) {
    pieces.push_back(path.substr(0, slash));
  }
  pieces.push_back(path);
  return pieces;
}

// The last piece of a relative path: the file's own name.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The media address of the tier as `song` offers it: a file as it is, or made (a cue
// track's lossless tier is the FLAC cut from its image).
std::string TierLocation(const std::string& base, const OfferedTier& offered) {
  // A plain original is served as it is, under /media/. Anything else is made: from the cue track
  // when original is one, else from offered.source. Its name is "Artist - Title" plus the
  // extension, e.g. "A - B.mp3", and Route never reads that name back.
  if (offered.original && !offered.original->cue) {
    return base + "/media/" + std::to_string(offered.original->id) + "/" +
           PercentEncodePath(BaseName(offered.original->relativePath()));
  }
  const FileRecord& source = offered.original ? *offered.original : *offered.source;
  const char* extension = offered.tier == Tier::kLossless ? ".flac" : ".mp3";
  return base + "/made/" + std::to_string(source.id) + "/" + std::string(TierWord(offered.tier)) + "/" +
         PercentEncodePath(std::string(source.artist()) + " - " + std::string(source.title()) + extension);
}

front::Answer Busy(const std::string& message) {
  front::Answer answer = Fail(503, message);
  answer.headers.emplace_back("Retry-After", kRetryAfterSeconds);
  return answer;
}

}  // namespace

front::Routed CatalogRoutes::Route(const front::Request& request) {
  front::Routed routed;
  if (request.method != "GET" && request.method != "HEAD") {
    routed.now = Fail(405, "Method not allowed");
    routed.now->headers.emplace_back("Allow", "GET, HEAD");
    return routed;
  }
  // A path that fails to decode leaves pieces empty. Every is() check then fails on the size
  // before pieces[0] is read, and the request ends at 404.
  const auto path = PercentDecode(PathOf(request.target), false);
  const std::vector<std::string_view> pieces = path ? Pieces(*path) : std::vector<std::string_view>{};
  const auto is = [&pieces](std::string_view first, std::size_t count) {
    return pieces.size() == count && pieces[0] == first;
  };
  // Only the exact root searches. The closure copies the request because it runs on the pool after
  // Route has returned.
  if (path && *path == "/") {
    // A search is CPU work: it runs on the pool, never on a connection's thread.
    routed.cpuWork = [this, request] { return Search(request); };
  } else if (is("song", 3)) {
    routed.now = Song(request, pieces[1], pieces[2]);
  } else if (is("media", 3)) {
    routed.now = Media(request, pieces[1]);
  } else if (is("made", 4)) {
    // Made builds its own Routed, since a making under way answers through awaited rather than
    // now.
    return Made(request, pieces[1], pieces[2]);
  } else {
    routed.now = Fail(404, "Not found");
  }
  return routed;
}

void CatalogRoutes::Answered(const front::Request* request, int status) {
  if (request) {
    log_.Write(request->method, request->target, status);
  } else {
    // With no request both fields are empty, which AppendLine writes as "-", e.g. "- - 400".
    log_.Write("", "", status);
  }
}

front::Answer CatalogRoutes::Search(const front::Request& request) const {
  const auto query = ParseQuery(RawQuery(request.target));
  if (!query) return Fail(400, "Bad request: malformed query (percent-encoding or UTF-8)");
  std::size_t pageIndex = 0;
  if (const auto page = QueryValue(*query, "p")) {
    const auto number = ParsePage(*page);
    if (!number) return Fail(400, "Bad request: the page number p must be a whole number from 0");
    pageIndex = *number;
  }
  // Only kw is trimmed, so " abba " searches "abba". lx is passed on as given, and both are empty
  // when absent.
  const std::string keyword(TrimBlanks(QueryValue(*query, "kw").value_or("")));
  const std::string siteKey = QueryValue(*query, "lx").value_or("");

  const std::shared_ptr<const SongTable> songs = library_.Snapshot();
  // Guards the multiplication: with pageSize 10, a page past SIZE_MAX / 10 starts at SIZE_MAX
  // rather than wrapping round to an earlier offset.
  const std::size_t first = pageIndex > std::numeric_limits<std::size_t>::max() / settings_.pageSize
                                ? std::numeric_limits<std::size_t>::max()
                                : pageIndex * settings_.pageSize;
  const SearchPage found = SearchSongs(*songs, siteKey, keyword, first, settings_.pageSize);
  ResultPage page;
  page.keyword = keyword;
  page.pageIndex = pageIndex;
  page.matchCount = found.matchCount;
  // Rounds up: 23 matches at 10 a page give (23 + 9) / 10 = 3 pages, and 0 matches give 0.
  page.pageCount = (found.matchCount + settings_.pageSize - 1) / settings_.pageSize;
  const std::string base = "https://" + LinkHost(request, settings_.port);
  for (const catalog::Song* song : found.songs) {
    // Each row shows the artist and title of the song's best file, with one /song/ID/TIER link per
    // offered tier.
    ResultRow row{std::string(song->BestFile().artist()), std::string(song->BestFile().title()), {}};
    for (const OfferedTier& offered : OfferedTiers(*song)) {
      const std::string word(TierWord(offered.tier));
      row.links.push_back({base + "/song/" + std::to_string(song->id) + "/" + word, word,
                           std::string(TierLabel(offered.tier))});
    }
    page.rows.push_back(std::move(row));
  }
  front::Answer answer = front::TextAnswer(200, RenderResultPage(page), "text/html; charset=utf-8");
  // The page is for the program to read: in a browser it stays inert, whatever a tag holds.
  answer.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

front::Answer CatalogRoutes::Song(const front::Request& request, std::string_view idText,
                                  std::string_view tierWord) const {
  // Song ids are unsigned, so "-5" fails ParseId and gets the same 404 as an unknown id or tier
  // word.
  const auto id = ParseId(idText, false);
  const std::shared_ptr<const SongTable> songs = library_.Snapshot();
  const catalog::Song* song = id ? songs->FindSong(static_cast<std::uint64_t>(*id)) : nullptr;
  const auto tier = TierFromWord(tierWord);
  if (!song || !tier) return Fail(404, "Not found: no such song");
  for (const OfferedTier& offered : OfferedTiers(*song)) {
    if (offered.tier != *tier) continue;
    const std::string location = TierLocation("https://" + LinkHost(request, settings_.port), offered);
    front::Answer answer = front::TextAnswer(302, "Found: " + location + "\n");
    answer.headers.emplace_back("Location", location);
    return answer;
  }
  return Fail(404, "Not found: the song has no such quality");
}

front::Answer CatalogRoutes::Media(const front::Request& request, std::string_view idText) {
  const auto id = ParseId(idText, true);
  const std::shared_ptr<const SongTable> songs = library_.Snapshot();
  const FilePtr record = id ? songs->FindFile(*id) : nullptr;
  if (!record) return Fail(404, "Not found: no such file");
  // A cue sheet's track is a range of its image: its lossless tier is cut from it under /made/.
  if (record->cue)
    return Fail(404, "Not found: a track of a cue sheet is served as a FLAC cut from its image");
  // OpenIndexedFile returns the descriptor only when its device, inode, size and mtime match the
  // record. The bytes sent are therefore the ones indexed, even if the path is replaced after the
  // check.
  vorel::platform::UniqueFd fd = OpenIndexedFile(songs->FullPath(*record), *record);
  if (!fd) {
    library_.Rescan();  // it changed or went since the scan: the index catches up
    return Fail(404, "Not found: the file is no longer there");
  }
  return FileAnswer(std::move(fd), record->size, std::string(MimeType(record->format)), request.range);
}

front::Routed CatalogRoutes::Made(const front::Request& request, std::string_view idText,
                                  std::string_view tierWord) {
  front::Routed routed;
  const auto id = ParseId(idText, true);
  const auto tier = TierFromWord(tierWord);
  const std::shared_ptr<const SongTable> songs = library_.Snapshot();
  const FilePtr source = id ? songs->FindFile(*id) : nullptr;
  // A lossless tier is made only as a cut from a cue image; a plain file's lossless tier is the
  // file itself under /media/. CanMakeFrom decides every other tier.
  if (!source || !tier || !CanMakeFrom(*source, *tier) || (*tier == Tier::kLossless && !source->cue)) {
    routed.now = Fail(404, "Not found: no such quality");
    return routed;
  }
  MadeTierRecipe recipe;
  // For a plain file the recipe names the file with the record's size and mtime. For a cue track
  // these give way below to the image's own, plus the track's sample range.
  recipe.sourcePath = songs->FullPath(*source);
  recipe.sourceSize = source->size;
  recipe.sourceMtimeNs = source->mtimeNs;
  recipe.bitrateKbps = MadeTierBitrate(*tier);
  if (source->cue) {  // a range of the sheet's image
    recipe.sourcePath = songs->FullPath(*source, source->cue->image);
    recipe.sourceSize = source->cue->imageSize;
    recipe.sourceMtimeNs = source->cue->imageMtimeNs;
    recipe.range = SampleRange{source->cue->startSample, source->cue->endSample};
    // Only a cue track's lossless tier is a FLAC cut. Every other recipe keeps the default kind,
    // and the type follows from the kind.
    if (*tier == Tier::kLossless) recipe.kind = MadeKind::kFlacCut;
  }
  recipe.names = {std::string(source->artist()), std::string(source->title()), std::string(source->album()),
                  source->trackNumber, source->discNumber};
  const std::string type = recipe.kind == MadeKind::kFlacCut ? "audio/flac" : "audio/mpeg";

  if (request.head) {  // from what is known; a HEAD never starts a making
    const TierMaker::Found found = maker_.Look(recipe);
    if (found.cachedPath) {
      routed.now = CachedFileAnswer(*found.cachedPath, type, request.range);
      return routed;
    }
    // Asking past UINT64_MAX with a zero wait gives the job's present progress without blocking.
    const TranscodeJob::Progress progress =
        found.job ? found.job->WaitPast(UINT64_MAX, std::chrono::milliseconds(0)) : TranscodeJob::Progress{};
    // A running job that already knows its length is answered as a GET would be, ranges included.
    // With neither a cached file nor such a job, only the type and range support are sent.
    if (found.job && progress.length > 0 && !progress.failed) {
      routed.now = MadeTierAnswer(found.job, progress, request.range, type);
      return routed;
    }
    routed.now = front::Answer{};
    routed.now->headers = {{"Content-Type", type}, {"Accept-Ranges", "bytes"}};
    routed.now->headLength = std::optional<std::uint64_t>();  // not known until it is made
    return routed;
  }

  // Before a making starts, the source is checked against the index. For a cue track that means
  // the sheet file and its image; for a plain file, the file itself. The descriptors opened here
  // serve only this check.
  const bool unchanged = source->cue ? OpenIndexedFile(songs->FullPath(*source), *source) &&
                                           CueImageUnchanged(std::string(songs->FolderPath(*source)),
                                                             source->relativePath(), *source->cue)
                                     : static_cast<bool>(OpenIndexedFile(recipe.sourcePath, *source));
  if (!unchanged) {
    library_.Rescan();
    routed.now = Fail(404, "Not found: the file is no longer there");
    return routed;
  }
  // Request gives a cached file or a job for the recipe, or reports busy once this peer holds
  // kMaxJobsPerClient makings or the queue is full.
  const TierMaker::Found found = maker_.Request(recipe, request.peer);
  if (found.cachedPath) {
    routed.now = CachedFileAnswer(*found.cachedPath, type, request.range);
  } else if (found.busy) {
    routed.now = Busy("Cannot make this quality now: " + found.error + "; try again soon");
  } else if (!found.job) {
    routed.now = Fail(500, "Cannot make this quality: " + found.error);
  } else {
    // The answer waits, without a thread, until the length of the made file is known.
    routed.awaited = [job = found.job, range = request.range, type](front::Deliver deliver) {
      // The closure holds the job by shared_ptr, so the job lives until it reports its length.
      // MadeTierAnswer then turns that progress into the answer, including a 500 if the making
      // failed.
      job->WhenLengthKnown(
          [job, range, type, deliver = std::move(deliver)](const TranscodeJob::Progress& progress) {
            deliver(MadeTierAnswer(job, progress, range, type));
          });
    };
    // If the length is not known within firstBytesWait (30 s by default), onLimit answers 503 with
    // Retry-After instead.
    routed.awaitLimit = settings_.firstBytesWait;
    routed.onLimit = [] { return Busy("This quality is still queued: try again soon"); };
  }
  return routed;
}

}  // namespace catalog
