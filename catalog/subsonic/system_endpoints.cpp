// ping, getLicense, getOpenSubsonicExtensions.
#include "catalog/subsonic/endpoints.h"

namespace catalog::subsonic {

front::Routed Ping(const ApiContext& context, const Call& call) { return context.Ok(call); }

front::Routed GetLicense(const ApiContext& context, const Call& call) {
  return context.Ok(call, Node("license").Set("valid", true));
}

front::Routed GetOpenSubsonicExtensions(const ApiContext& context, const Call& call) {
  Node extensions("openSubsonicExtensions");
  // Every endpoint takes its parameters as a form posted to it as well as in the query.
  extensions.Set("name", "formPost").Values("versions", {std::int64_t{1}});
  std::vector<Node> list;
  list.push_back(std::move(extensions));
  // getLyricsBySongId gives lyrics as lines, synced when they have times.
  list.push_back(
      Node("openSubsonicExtensions").Set("name", "songLyrics").Values("versions", {std::int64_t{1}}));
  return context.OkList(call, "openSubsonicExtensions", std::move(list));
}

}  // namespace catalog::subsonic
