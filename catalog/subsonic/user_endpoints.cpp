// getUser, getScanStatus, startScan.
//
// getUser describes the asking user, or (for an admin) any user: an admin has every role
// the service has; every user may stream, download, scrobble and keep playlists, and sees
// every music folder. startScan (admins only) asks for a rescan now and answers that a
// scan runs.
#include "catalog/subsonic/endpoints.h"

namespace catalog::subsonic {

front::Routed GetUser(const ApiContext& context, const Call& call) {
  const auto name = call.Param("username");
  if (!name)
    return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: username");
  if (*name != call.user && !call.admin) {
    return context.Error(call, ApiError::kNotAllowed, call.user + " is not allowed to see other users");
  }
  std::string error;
  const auto admin = context.data.UserIsAdmin(*name, error);
  if (!admin) {
    return error.empty() ? context.Error(call, ApiError::kNotFound, "User not found")
                         : context.DataError(call, error);
  }
  Node user("user");
  user.Set("username", *name)
      .Set("scrobblingEnabled", true)
      .Set("adminRole", *admin)
      .Set("settingsRole", false)
      .Set("downloadRole", true)
      .Set("uploadRole", false)
      .Set("playlistRole", true)
      .Set("coverArtRole", false)
      .Set("commentRole", false)
      .Set("podcastRole", false)
      .Set("streamRole", true)
      .Set("jukeboxRole", false)
      .Set("shareRole", false)
      .Set("videoConversionRole", false);
  std::vector<AttributeValue> folders;
  for (const ApiFolder& folder : context.settings.folders) folders.emplace_back(std::int64_t{folder.id});
  user.Values("folder", std::move(folders));
  return context.Ok(call, std::move(user));
}

front::Routed GetScanStatus(const ApiContext& context, const Call& call) {
  const ScanState state = context.library.scanState();
  return context.Ok(call, Node("scanStatus")
                              .Set("scanning", state.scanning)
                              .Set("count", static_cast<std::int64_t>(state.count)));
}

front::Routed StartScan(const ApiContext& context, const Call& call) {
  context.library.Rescan();
  const ScanState state = context.library.scanState();
  return context.Ok(call, Node("scanStatus")
                              .Set("scanning", true)
                              .Set("count", static_cast<std::int64_t>(state.scanning ? state.count : 0)));
}

}  // namespace catalog::subsonic
