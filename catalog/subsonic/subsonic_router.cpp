/*
 * Splits requests between the Subsonic API (the path "/rest" or anything under "/rest/") and the
 * Vorel routes. Api parses the query, plus a form body for POST, and finds the endpoint in
 * kEndpoints. It rejects bad methods, names and parameters, and defers a peer that the throttle
 * still holds onto the delay queue. CheckAndServe authenticates, tells the throttle of each
 * success or failure, enforces the endpoint's access level, and then Serve runs the endpoint at
 * once or hands it to the CPU pool as cpuWork. Later wraps a deferred answer with a time limit.
 * Resolve runs a Routed to completion on the delay queue's thread.
 */
#include "catalog/subsonic/subsonic_router.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace catalog::subsonic {

// kPublic lets a call with missing credentials through, although wrong credentials still fail.
// kAdmin also needs the user's admin flag.
enum class Access { kPublic, kUser, kAdmin };

struct SubsonicRouter::EndpointEntry {
  std::string_view name;
  Endpoint run;
  Access access;
  bool cpu;  // runs on the front's CPU pool
};

namespace {

using Entry = SubsonicRouter::EndpointEntry;

// Looked up by a linear scan of the name left after "/rest/" and ".view" are stripped; if a name
// were listed twice, only its first entry would be reached.
constexpr std::array kEndpoints = {
    Entry{"ping", Ping, Access::kUser, false},
    Entry{"getLicense", GetLicense, Access::kUser, false},
    Entry{"getOpenSubsonicExtensions", GetOpenSubsonicExtensions, Access::kPublic, false},
    Entry{"getMusicFolders", GetMusicFolders, Access::kUser, false},
    Entry{"getSong", GetSong, Access::kUser, true},
    Entry{"getArtists", GetArtists, Access::kUser, true},
    Entry{"getArtist", GetArtist, Access::kUser, true},
    Entry{"getAlbum", GetAlbum, Access::kUser, true},
    Entry{"getGenres", GetGenres, Access::kUser, true},
    Entry{"getIndexes", GetIndexes, Access::kUser, true},
    Entry{"getMusicDirectory", GetMusicDirectory, Access::kUser, true},
    Entry{"getAlbumList2", GetAlbumList2, Access::kUser, true},
    Entry{"getRandomSongs", GetRandomSongs, Access::kUser, true},
    Entry{"getSongsByGenre", GetSongsByGenre, Access::kUser, true},
    Entry{"getCoverArt", GetCoverArt, Access::kUser, true},
    Entry{"getLyrics", GetLyrics, Access::kUser, true},
    Entry{"getLyricsBySongId", GetLyricsBySongId, Access::kUser, true},
    Entry{"search3", Search3, Access::kUser, true},
    Entry{"stream", Stream, Access::kUser, false},
    Entry{"download", Download, Access::kUser, false},
    Entry{"star", Star, Access::kUser, true},
    Entry{"unstar", Unstar, Access::kUser, true},
    Entry{"setRating", SetRating, Access::kUser, true},
    Entry{"scrobble", Scrobble, Access::kUser, true},
    Entry{"getNowPlaying", GetNowPlaying, Access::kUser, true},
    Entry{"getStarred2", GetStarred2, Access::kUser, true},
    Entry{"getPlaylists", GetPlaylists, Access::kUser, true},
    Entry{"getPlaylist", GetPlaylist, Access::kUser, true},
    Entry{"createPlaylist", CreatePlaylist, Access::kUser, true},
    Entry{"updatePlaylist", UpdatePlaylist, Access::kUser, true},
    Entry{"deletePlaylist", DeletePlaylist, Access::kUser, true},
    Entry{"getUser", GetUser, Access::kUser, true},
    Entry{"getScanStatus", GetScanStatus, Access::kUser, false},
    Entry{"startScan", StartScan, Access::kAdmin, false},
};

// How long an answer may be held for a login (the longest hold) and then made.
constexpr std::chrono::milliseconds kHeldAnswerLimit = LoginThrottle::kMaxDelay + std::chrono::seconds(45);

constexpr const char* kNoUsers =
    "No user has been added yet: add one on the server with vorel-catalog user add NAME "
    "(give it the service's --state-dir or --index)";

// This is the whole target when there is no '?'.
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view RawQuery(std::string_view target) {
  const std::size_t mark = target.find('?');
  // A target without '?' has no query, and "x?" gives an empty one.
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

// `target` with the values of the secret parameters of its query hidden.
std::string Redacted(std::string_view target) {
  const std::size_t mark = target.find('?');
  // A target with no query has nothing to hide and is copied as is.
  if (mark == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, mark + 1));
  std::string_view query = target.substr(mark + 1);
  bool first = true;
  // Each '&'-separated pair is copied in order, so empty pairs ("&&") survive. For example,
  // "/rest/ping?u=a&p=x&f=json" becomes "/rest/ping?u=a&p=***&f=json", and a bare "p" becomes
  // "p=***".
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::string_view key = pair.substr(0, pair.find('='));
    if (!first) out += '&';
    first = false;
    if (key == "p" || key == "t" || key == "s") {
      out += key;
      out += "=***";
    } else {
      out += pair;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

Credentials CredentialsOf(const Call& call) {
  // A parameter that is absent stays unset, which lets the authenticator tell missing credentials
  // from wrong ones.
  return {call.Param("u"), call.Param("p"), call.Param("t"), call.Param("s")};
}

}  // namespace

// Each of these helpers answers at once through `now`, in the format the call asked for with f,
// and stamped with the configured server version.
front::Routed ApiContext::Ok(const Call& call, std::optional<Node> payload) const {
  front::Routed routed;
  routed.now = OkAnswer(call.json, std::move(payload), settings.serverVersion);
  return routed;
}

front::Routed ApiContext::OkList(const Call& call, const std::string& name, std::vector<Node> items) const {
  front::Routed routed;
  routed.now = OkListAnswer(call.json, name, std::move(items), settings.serverVersion);
  return routed;
}

front::Routed ApiContext::Error(const Call& call, ApiError code, const std::string& message) const {
  front::Routed routed;
  routed.now = ErrorAnswer(call.json, code, message, settings.serverVersion);
  return routed;
}

front::Routed ApiContext::DataError(const Call& call, const std::string& detail) const {
  return Error(call, ApiError::kGeneric, "The users' data cannot be used: " + detail);
}

SubsonicRouter::SubsonicRouter(MusicLibrary& library, front::Router& vorelRoutes,
                               Authenticator& authenticator, UserData& data, ApiSettings settings)
    : vorel_(vorelRoutes),
      authenticator_(authenticator),
      settings_(std::move(settings)),
      art_(settings_.cacheFolder),
      context_{library, vorelRoutes, settings_, data, nowPlaying_, art_, folderTrees_} {}

void SubsonicRouter::Answered(const front::Request* request, int status) {
  // A null request or a non-API one passes to the Vorel log untouched. An API request is logged
  // through a copy that carries only its method and its redacted target.
  if (!request || !(PathOf(request->target) == "/rest" || PathOf(request->target).starts_with("/rest/"))) {
    return vorel_.Answered(request, status);
  }
  front::Request logged;
  logged.method = request->method;
  logged.target = Redacted(request->target);
  vorel_.Answered(&logged, status);
}

front::Routed SubsonicRouter::Route(const front::Request& request) {
  const std::string_view path = PathOf(request.target);
  // Both "/rest" and "/rest/NAME" match, but "/restx" does not.
  if (path == "/rest" || path.starts_with("/rest/")) return Api(request);
  return vorel_.Route(request);
}

front::Routed SubsonicRouter::Api(const front::Request& request) {
  Call call;
  call.request = request;
  const auto query = ParseQuery(RawQuery(request.target));
  // Only a POST has its body parsed. Other methods get an empty form that counts as well formed,
  // and the form's pairs come after the query's.
  const auto form =
      request.method == "POST" ? ParseQuery(request.form) : std::optional<QueryPairs>(QueryPairs{});
  if (query) call.params = *query;
  if (form) call.params.insert(call.params.end(), form->begin(), form->end());
  // The format is set before any check, so every error below answers in the format the call asked
  // for.
  call.json = call.Param("f") == "json";

  front::Routed routed;
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    routed.now = front::TextAnswer(405, "Method not allowed\n");
    routed.now->headers.emplace_back("Allow", "GET, HEAD, POST");
    return routed;
  }
  const auto decodedPath = PercentDecode(PathOf(request.target), false);
  std::string_view name = decodedPath ? std::string_view(*decodedPath) : std::string_view();
  // Six characters are dropped without checking them, so "/rest" leaves an empty name, which
  // matches no entry. The path is decoded first, so "/rest/pi%6Eg" names ping.
  name.remove_prefix(std::min(name.size(), std::string_view("/rest/").size()));
  if (name.ends_with(".view")) name.remove_suffix(5);
  const auto entry = std::find_if(kEndpoints.begin(), kEndpoints.end(),
                                  [name](const Entry& each) { return each.name == name; });
  // The endpoint is checked before the parameters, so an unknown name with malformed parameters
  // answers 404 rather than 400.
  if (!decodedPath || entry == kEndpoints.end()) {
    routed.now = ErrorAnswer(call.json, ApiError::kNotFound, "Unknown endpoint", settings_.serverVersion);
    routed.now->status = 404;
    return routed;
  }
  if (!query || !form) {
    routed.now = ErrorAnswer(call.json, ApiError::kGeneric,
                             "Malformed parameters (percent-encoding or UTF-8)", settings_.serverVersion);
    routed.now->status = 400;
    return routed;
  }
  call.endpoint = std::string(name);

  // The throttle is consulted before any credentials are checked, so a held address cannot test
  // passwords early.
  const auto notBefore = throttle_.NotBefore(request.peer);
  if (notBefore > LoginThrottle::Clock::now()) {
    // Held after failed logins: checked (and served) once the hold has passed.
    return Later([this, call = std::move(call), &entry = *entry, notBefore](front::Deliver deliver) mutable {
      delays_.At(notBefore, [this, call = std::move(call), &entry, deliver = std::move(deliver)]() mutable {
        Resolve(CheckAndServe(std::move(call), entry), deliver);
      });
    });
  }
  return CheckAndServe(std::move(call), *entry);
}

front::Routed SubsonicRouter::CheckAndServe(Call call, const EndpointEntry& entry) {
  const AuthOutcome outcome = authenticator_.Check(CredentialsOf(call));
  switch (outcome.status) {
    case AuthStatus::kOk:
      // A success clears the address's record of failed logins.
      throttle_.Succeeded(call.request.peer);
      call.user = outcome.user;
      call.admin = outcome.admin;
      break;
    case AuthStatus::kNoUsers:
      return context_.Error(call, ApiError::kWrongCredentials, kNoUsers);
    case AuthStatus::kStoreFailed:
      return context_.Error(call, ApiError::kGeneric, "The users cannot be read: " + outcome.detail);
    case AuthStatus::kMissing:
      // A public endpoint runs with no user: call.user stays empty and admin stays false.
      if (entry.access == Access::kPublic) break;
      return context_.Error(call, ApiError::kMissingParameter,
                            "Required parameter is missing: u, and p or t and s");
    case AuthStatus::kWrong: {
      // The answer waits for the address's new not-before time, holding no thread.
      const auto when = throttle_.Failed(call.request.peer);
      auto answer = std::make_shared<front::Answer>(ErrorAnswer(
          call.json, ApiError::kWrongCredentials, "Wrong username or password", settings_.serverVersion));
      return Later([this, when, answer](front::Deliver deliver) {
        delays_.At(when, [answer, deliver = std::move(deliver)] { deliver(std::move(*answer)); });
      });
    }
  }
  // This runs only after a successful login or a public call, and neither kNoUsers nor
  // kStoreFailed ever reaches it.
  if (entry.access == Access::kAdmin && !call.admin) {
    return context_.Error(call, ApiError::kNotAllowed, call.user + " is not allowed to " + call.endpoint);
  }
  return Serve(call, entry);
}

front::Routed SubsonicRouter::Serve(const Call& call, const EndpointEntry& entry) {
  // A non-CPU endpoint runs on the calling thread. A CPU endpoint copies the call into its
  // closure, because `call` refers to a parameter of CheckAndServe that is gone by the time the
  // pool runs the work.
  if (!entry.cpu) return entry.run(context_, call);
  front::Routed routed;
  routed.cpuWork = [this, call, run = entry.run] {
    front::Routed done = run(context_, call);
    // A CPU endpoint answers at once: what it hands back is its answer.
    return done.now ? std::move(*done.now) : front::TextAnswer(500, "Internal error\n");
  };
  return routed;
}

void SubsonicRouter::Resolve(front::Routed routed, const front::Deliver& deliver) {
  // The fields are tried in this order: `now`, then cpuWork run right here (not on the pool), then
  // awaited. A Routed with none of them gives a 500.
  if (routed.now) {
    deliver(std::move(*routed.now));
  } else if (routed.cpuWork) {
    deliver(routed.cpuWork());
  } else if (routed.awaited) {
    routed.awaited(deliver);
  } else {
    deliver(front::TextAnswer(500, "Internal error\n"));
  }
}

front::Routed SubsonicRouter::Later(std::function<void(front::Deliver)> awaited) {
  front::Routed routed;
  routed.awaited = std::move(awaited);
  // kHeldAnswerLimit is the longest throttle hold plus 45 s, so a held answer is due before this
  // limit. onLimit gives the 503 used if the wait runs past it.
  routed.awaitLimit = kHeldAnswerLimit;
  routed.onLimit = [] { return front::TextAnswer(503, "Service unavailable: try again soon\n"); };
  return routed;
}

}  // namespace catalog::subsonic
