// The service's router: the Subsonic API under /rest/, every other address to the Vorel
// routes, unchanged (catalog_routes.h), which also keep the one access log.
//
// /rest/NAME and /rest/NAME.view answer GET, HEAD and POST (parameters in the query,
// and in a form body: application/x-www-form-urlencoded, within the front's body limit);
// other methods 405. A dispatch table gives each endpoint its function, whether it needs
// a user (all but getOpenSubsonicExtensions) or an admin, and whether it is CPU work or uses the users' data
// (SQLite), which then runs on the front's pool, never on a connection's thread.
//
// Logins (authenticator.h): missing credentials answer error 10; with no user added yet
// every call answers error 40 saying how to add one; wrong ones answer error 40, held
// back without a thread (delay_queue.h) until the address's not-before time
// (login_throttle.h). A call from an address so held waits until then before it is
// checked at all, on the delay queue's thread, where it is then served (CPU work too:
// only calls after a failed login wait there). No password, token or salt reaches the access log. Unknown
// endpoints answer 404 with error 70, malformed parameters 400 with error 0.
#pragma once

#include <string>

#include "catalog/front/exchange.h"
#include "catalog/library/music_library.h"
#include "catalog/subsonic/delay_queue.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/users/authenticator.h"
#include "catalog/users/login_throttle.h"

namespace catalog::subsonic {

class SubsonicRouter : public front::Router {
 public:
  // Every argument must outlive the router.
  SubsonicRouter(MusicLibrary& library, front::Router& vorelRoutes, Authenticator& authenticator,
                 UserData& data, ApiSettings settings);

  front::Routed Route(const front::Request& request) override;
  // The access log gets an API call's target with the values of p, t and s (password,
  // token, salt) written as "***".
  void Answered(const front::Request* request, int status) override;
  void Flush() override { vorel_.Flush(); }

  // Drops the answers held for logins; called once the front has stopped serving, while
  // it is still there (the held answers hold its connections).
  void Stop() { delays_.Stop(); }

  struct EndpointEntry;

 private:
  front::Routed Api(const front::Request& request);
  // Checks who `call` is from and, when it may go on, runs it; an answer held for a
  // failed login comes later.
  front::Routed CheckAndServe(Call call, const EndpointEntry& entry);
  front::Routed Serve(const Call& call, const EndpointEntry& entry);
  // Sends what `routed` gives to `deliver`, running its work here and now.
  static void Resolve(front::Routed routed, const front::Deliver& deliver);
  front::Routed Later(std::function<void(front::Deliver)> awaited);

  front::Router& vorel_;
  Authenticator& authenticator_;
  ApiSettings settings_;
  NowPlaying nowPlaying_;
  CoverArt art_;
  FolderTreeCache folderTrees_;
  ApiContext context_;
  LoginThrottle throttle_;
  DelayQueue delays_;  // last: its thread ends before the rest goes
};

}  // namespace catalog::subsonic
