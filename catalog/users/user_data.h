// What each user keeps of the collection: stars (with their time), ratings from 1 to 5,
// play counts with the last play, and playlists (name, owner, comment, public flag,
// ordered songs, when made and changed). In tables of their own in the service's index
// file (`user_data_schema` with their version), apart from the files' tables and never
// touched when those are made again or rescanned: a scan never deletes them.
//
// Items are kept by a kind (song, album, artist) and a text id, the song's stable id for
// songs, so that what is kept finds its song again after a rescan, a restart or a move
// that keeps its names. A song that leaves the collection keeps its data for a while
// (Sweep) in case it comes back, and loses it only after that; a song or album that
// clearly moved to a new id takes its data along (FollowMoves).
//
// Thread-safe: its one connection is used by one thread at a time. Times are milliseconds since
// 1970. Every call that fails says why in `error`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/index/sqlite_handle.h"
#include "catalog/search/item_prints.h"

namespace catalog {

enum class ItemKind { kSong, kAlbum, kArtist };

struct Annotation {
  std::int64_t starredMs = 0;  // 0: not starred
  int rating = 0;              // 0: none
  std::int64_t playCount = 0;
  std::int64_t playedMs = 0;  // 0: never played
};

struct Playlist {
  std::int64_t id = 0;
  std::string name;
  std::string owner;
  std::string comment;
  bool isPublic = false;
  std::int64_t createdMs = 0;
  std::int64_t changedMs = 0;
  std::vector<std::string> songs;  // song ids, in order, as stored (some may have left)
};

// A change to a playlist; what is absent stays.
struct PlaylistChange {
  std::optional<std::string> name;
  std::optional<std::string> comment;
  std::optional<bool> isPublic;
  std::optional<std::vector<std::string>> songs;  // the whole new list
};

class UserData {
 public:
  static constexpr std::int64_t kKeepVanishedMs = 30LL * 24 * 3600 * 1000;  // 30 days

  // Opens (and makes when missing) the tables in `indexFile`; nothing (and `error` set)
  // when the file is another program's database or the tables are of a newer version.
  static std::unique_ptr<UserData> Open(const std::string& indexFile, std::string& error);

  // Stars (at `atMs`) or unstars an item; starring a starred item keeps its first time.
  bool SetStar(std::string_view user, ItemKind kind, std::string_view item, bool starred, std::int64_t atMs,
               std::string& error);
  // A rating of 1 to 5; 0 removes it. Other values are refused.
  bool SetRating(std::string_view user, ItemKind kind, std::string_view item, int rating, std::string& error);
  // One more play of `song` at `atMs` (the last played time never goes back).
  bool CountPlay(std::string_view user, std::string_view song, std::int64_t atMs, std::string& error);

  // What `user` keeps of each of `items` of `kind` that has anything kept.
  std::optional<std::map<std::string, Annotation>> Annotations(std::string_view user, ItemKind kind,
                                                               const std::vector<std::string>& items,
                                                               std::string& error);
  // The items of `kind` that `user` starred, the latest first, with what is kept of them.
  std::optional<std::vector<std::pair<std::string, Annotation>>> Starred(std::string_view user, ItemKind kind,
                                                                         std::string& error);
  // The items of `kind` that `user` played, with what is kept of them, in no order.
  std::optional<std::vector<std::pair<std::string, Annotation>>> Played(std::string_view user, ItemKind kind,
                                                                        std::string& error);
  // Everything `user` keeps of items of `kind` (starred, rated or played), in no order.
  std::optional<std::vector<std::pair<std::string, Annotation>>> Kept(std::string_view user, ItemKind kind,
                                                                      std::string& error);

  // A new playlist of `owner`'s; its id.
  std::optional<std::int64_t> CreatePlaylist(std::string_view owner, std::string_view name,
                                             const std::vector<std::string>& songs, std::int64_t atMs,
                                             std::string& error);
  // The playlists `user` may see (their own and the public ones), by name.
  std::optional<std::vector<Playlist>> Playlists(std::string_view user, std::string& error);
  // A playlist with its songs; nothing with `error` empty when there is none.
  std::optional<Playlist> FindPlaylist(std::int64_t id, std::string& error);
  // Applies `change` at `atMs`; false with `error` empty when there is no such playlist.
  bool UpdatePlaylist(std::int64_t id, const PlaylistChange& change, std::int64_t atMs, std::string& error);
  // False with `error` empty when there is no such playlist.
  bool DeletePlaylist(std::int64_t id, std::string& error);

  // Keeps track of the songs with data that have left the collection (`present` says
  // whether a song id is in it now): a song that is back is no longer counted as gone; one
  // gone for longer than `keepMs` at `nowMs` loses its stars, rating, plays and playlist
  // places. Call it after a whole scan, never with a part of the collection.
  bool Sweep(const std::function<bool(std::string_view song)>& present, std::int64_t nowMs,
             std::int64_t keepMs, std::string& error);

  // Whether any user keeps anything of any item (a star, rating, play or playlist place),
  // or an item that left with such data is still remembered: when not, neither moves nor
  // sweeps have anything to do. Empty with `error` when it cannot be read.
  std::optional<bool> KeepsAnything(std::string& error);

  // Moves what the users keep of an item of `kind` (song or album) that left the collection
  // to the one it clearly moved to. `gone` and `appeared` are the items that left and came
  // since the last call, with their prints (item_prints.h). An item that left with data is
  // remembered with its print until it is back, moved, or (songs) swept. An item moved
  // when its print is that of exactly one item that left (now or before, remembered) and
  // of exactly one that came: then, in one transaction, every user's star, rating and
  // plays of it, and its places in playlists, go to the new id. When a user already keeps
  // something of the new id, the two are merged: the earlier star, the new id's rating
  // unless it has none, the plays added up and the latest play. Where more than one item
  // shares a print, nothing moves. Call it after a whole scan, before Sweep.
  bool FollowMoves(ItemKind kind, const std::vector<PrintedItem>& gone,
                   const std::vector<PrintedItem>& appeared, std::int64_t nowMs, std::string& error);

  // Removes all that `user` keeps: stars, ratings, plays and their playlists (a user of
  // the same name added later starts afresh).
  bool ForgetUser(std::string_view user, std::string& error);

  // Whether a user of that name exists, and is an admin; nothing when there is none.
  std::optional<bool> UserIsAdmin(std::string_view user, std::string& error);

 private:
  explicit UserData(SqliteDb db) : db_(std::move(db)) {}
  bool Fail(std::string& error);
  bool WriteSongs(std::int64_t id, const std::vector<std::string>& songs, std::string& error);
  // The user's annotations of one kind: the rows that `where` (SQL after the user and kind
  // conditions, with its ORDER BY) keeps.
  std::optional<std::vector<std::pair<std::string, Annotation>>> AnnotationsOf(std::string_view user,
                                                                               ItemKind kind,
                                                                               const char* where,
                                                                               std::string& error);
  bool ReadSongs(Playlist& playlist, std::string& error);
  // The ids of `kind` that anyone keeps anything of (songs: in a playlist too).
  bool ReferencedItems(ItemKind kind, std::set<std::string, std::less<>>& items, std::string& error);
  // Within a transaction: what is kept of `from` goes to `to`.
  bool MoveItem(ItemKind kind, std::string_view from, std::string_view to, std::string& error);

  std::mutex mutex_;
  SqliteDb db_;
};

}  // namespace catalog
