// The endpoints of the Subsonic API, one file per area, and what they share: the
// collection, the Vorel routes that serve media (the API hands its media calls over to
// them, so that a file or a made quality is sent exactly as those routes send it) and the
// service's settings. Each endpoint is a function of a call; the router
// (subsonic_router.h) has checked who made it before.
#pragma once

#include <string>
#include <vector>

#include "catalog/art/cover_art.h"
#include "catalog/front/exchange.h"
#include "catalog/library/music_library.h"
#include "catalog/subsonic/api_call.h"
#include "catalog/subsonic/folder_tree.h"
#include "catalog/subsonic/now_playing.h"
#include "catalog/users/user_data.h"

namespace catalog::subsonic {

// A music folder as the API lists it: --music folders first, then --site folders, in the
// order given, numbered from 1.
struct ApiFolder {
  int id = 0;
  std::string name;        // the folder's own name
  std::string collection;  // "" for the main collection, else its site key
};

struct ApiSettings {
  std::string serverVersion;
  std::vector<ApiFolder> folders;
  std::string cacheFolder;  // where scaled cover pictures are kept (cover_art.h)
};

struct ApiContext {
  MusicLibrary& library;
  front::Router& media;  // the Vorel routes: /media/… and /made/…
  const ApiSettings& settings;
  UserData& data;
  NowPlaying& nowPlaying;
  const CoverArt& art;
  FolderTreeCache& folderTrees;

  front::Routed Ok(const Call& call, std::optional<Node> payload = std::nullopt) const;
  // An answer whose content is a list of `name` (an array in JSON, even of one).
  front::Routed OkList(const Call& call, const std::string& name, std::vector<Node> items) const;
  front::Routed Error(const Call& call, ApiError code, const std::string& message) const;
  // The users' data cannot be read or written: error 0 saying why.
  front::Routed DataError(const Call& call, const std::string& detail) const;
};

using Endpoint = front::Routed (*)(const ApiContext& context, const Call& call);

// system_endpoints.cpp
front::Routed Ping(const ApiContext& context, const Call& call);
front::Routed GetLicense(const ApiContext& context, const Call& call);
front::Routed GetOpenSubsonicExtensions(const ApiContext& context, const Call& call);
// browsing_endpoints.cpp
front::Routed GetMusicFolders(const ApiContext& context, const Call& call);
front::Routed GetSong(const ApiContext& context, const Call& call);
front::Routed GetArtists(const ApiContext& context, const Call& call);
front::Routed GetArtist(const ApiContext& context, const Call& call);
front::Routed GetAlbum(const ApiContext& context, const Call& call);
front::Routed GetGenres(const ApiContext& context, const Call& call);
// folder_endpoints.cpp
front::Routed GetIndexes(const ApiContext& context, const Call& call);
front::Routed GetMusicDirectory(const ApiContext& context, const Call& call);
// list_endpoints.cpp
front::Routed GetAlbumList2(const ApiContext& context, const Call& call);
front::Routed GetRandomSongs(const ApiContext& context, const Call& call);
front::Routed GetSongsByGenre(const ApiContext& context, const Call& call);
// picture_lyrics_endpoints.cpp
front::Routed GetCoverArt(const ApiContext& context, const Call& call);
front::Routed GetLyrics(const ApiContext& context, const Call& call);
front::Routed GetLyricsBySongId(const ApiContext& context, const Call& call);
// search_endpoints.cpp
front::Routed Search3(const ApiContext& context, const Call& call);
// media_endpoints.cpp
front::Routed Stream(const ApiContext& context, const Call& call);
front::Routed Download(const ApiContext& context, const Call& call);
// annotation_endpoints.cpp
front::Routed Star(const ApiContext& context, const Call& call);
front::Routed Unstar(const ApiContext& context, const Call& call);
front::Routed SetRating(const ApiContext& context, const Call& call);
front::Routed Scrobble(const ApiContext& context, const Call& call);
front::Routed GetNowPlaying(const ApiContext& context, const Call& call);
front::Routed GetStarred2(const ApiContext& context, const Call& call);
// playlist_endpoints.cpp
front::Routed GetPlaylists(const ApiContext& context, const Call& call);
front::Routed GetPlaylist(const ApiContext& context, const Call& call);
front::Routed CreatePlaylist(const ApiContext& context, const Call& call);
front::Routed UpdatePlaylist(const ApiContext& context, const Call& call);
front::Routed DeletePlaylist(const ApiContext& context, const Call& call);
// user_endpoints.cpp
front::Routed GetUser(const ApiContext& context, const Call& call);
front::Routed GetScanStatus(const ApiContext& context, const Call& call);
front::Routed StartScan(const ApiContext& context, const Call& call);

}  // namespace catalog::subsonic
