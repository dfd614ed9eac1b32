/*
 * Keeps each user's own data in the index: stars, ratings and play counts per item, playlists with
 * their ordered songs, and the songs and albums that left the library while someone kept data on
 * them. Open makes or upgrades the tables through OpenIndexTables, and each public method holds
 * mutex_ for its whole run, with most writes inside a BEGIN IMMEDIATE transaction. Fail turns any
 * SQLite failure into an error text and rolls back the open transaction. Sweep drops data on songs
 * gone for too long, and FollowMoves moves data from an item that left to one that came with the
 * same print.
 */
#include "catalog/users/user_data.h"

#include <set>

#include "catalog/users/index_tables.h"

namespace catalog {
namespace {

// Version 2 keeps the print of what left, so that it is known again where it moved to.
constexpr const char* kDataUpgrades[] = {"ALTER TABLE vanished_songs ADD COLUMN print TEXT"};

// Playlist ids are never given again (AUTOINCREMENT): a client that kept one never finds
// another list under it.
constexpr IndexTables kDataTables{R"(
  CREATE TABLE IF NOT EXISTS annotations(
    user TEXT NOT NULL,
    kind INTEGER NOT NULL,
    item TEXT NOT NULL,
    starred INTEGER NOT NULL DEFAULT 0,
    rating INTEGER NOT NULL DEFAULT 0,
    play_count INTEGER NOT NULL DEFAULT 0,
    played INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(user, kind, item)) WITHOUT ROWID;
  CREATE INDEX IF NOT EXISTS annotations_starred ON annotations(user, kind, starred) WHERE starred > 0;
  CREATE TABLE IF NOT EXISTS playlists(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    name TEXT NOT NULL,
    comment TEXT NOT NULL DEFAULT '',
    public INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL,
    changed INTEGER NOT NULL);
  CREATE TABLE IF NOT EXISTS playlist_songs(
    playlist INTEGER NOT NULL,
    position INTEGER NOT NULL,
    song TEXT NOT NULL,
    PRIMARY KEY(playlist, position)) WITHOUT ROWID;
  CREATE INDEX IF NOT EXISTS playlist_songs_song ON playlist_songs(song);
  CREATE TABLE IF NOT EXISTS vanished_songs(
    song TEXT PRIMARY KEY,
    since INTEGER NOT NULL,
    print TEXT) WITHOUT ROWID;
  CREATE TABLE IF NOT EXISTS vanished_albums(
    album TEXT PRIMARY KEY,
    since INTEGER NOT NULL,
    print TEXT) WITHOUT ROWID;
)",
                                  "user_data_schema", 2, "users' data", kDataUpgrades};

// Removes a row left with no star, no rating and no plays, so that annotations only holds rows
// that still mean something.
constexpr const char* kDropEmpty =
    "DELETE FROM annotations WHERE user = ?1 AND kind = ?2 AND item = ?3"
    " AND starred = 0 AND rating = 0 AND play_count = 0";

// Kinds are stored as the enum's integer value.
std::int64_t KindValue(ItemKind kind) { return static_cast<std::int64_t>(kind); }

// Four columns in a row from `first`: starred, rating, play_count, played. Annotations starts at
// 0; AnnotationsOf starts at 1 because the item comes first.
Annotation AnnotationAt(const Statement& row, int first) {
  return {row.Int(first), static_cast<int>(row.Int(first + 1)), row.Int(first + 2), row.Int(first + 3)};
}

// Runs `statement` (bound already) that returns no rows.
bool Done(Statement& statement) { return statement.ok() && statement.Step() == SQLITE_DONE; }

}  // namespace

// Nothing, with `error` set, when the file belongs to another program or its data tables are of a
// newer version.
std::unique_ptr<UserData> UserData::Open(const std::string& indexFile, std::string& error) {
  auto db = OpenIndexTables(indexFile, kDataTables, error);
  if (!db) return nullptr;
  std::string ignored;
  // What a user does is written at once; a power cut may lose the last moments, never the file.
  Execute(db->get(), "PRAGMA synchronous = NORMAL", ignored);
  return std::unique_ptr<UserData>(new UserData(std::move(*db)));
}

// The message of SQLite's last failure on this connection; "not an error" is what SQLite reports
// when the last call succeeded, and it is replaced by a generic text. Always returns false, so
// callers can write `return Fail(error)` or `return Fail(error), std::nullopt`.
bool UserData::Fail(std::string& error) {
  error = sqlite3_errmsg(db_.get());
  if (error.empty() || error == "not an error") error = "the index cannot be written";
  std::string ignored;
  // Rolls back only when a transaction is open, leaving the connection ready for the next call.
  if (!sqlite3_get_autocommit(db_.get())) Execute(db_.get(), "ROLLBACK", ignored);
  return false;
}

// Starring stores the time `atMs` in `starred`, and the conflict clause keeps the time of the
// first star when an item is starred again. Unstarring sets 0, and the drop statement then removes
// the row if nothing else is kept in it.
bool UserData::SetStar(std::string_view user, ItemKind kind, std::string_view item, bool starred,
                       std::int64_t atMs, std::string& error) {
  std::lock_guard lock(mutex_);
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error);
  Statement write(db_.get(),
                  starred ? "INSERT INTO annotations(user, kind, item, starred) VALUES(?1, ?2, ?3, ?4)"
                            " ON CONFLICT DO UPDATE SET starred = iif(starred > 0, starred, ?4)"
                          : "UPDATE annotations SET starred = 0 WHERE user = ?1 AND kind = ?2 AND item = ?3");
  write.Bind(1, user);
  write.Bind(2, KindValue(kind));
  write.Bind(3, item);
  if (starred) write.Bind(4, atMs);
  Statement drop(db_.get(), kDropEmpty);
  drop.Bind(1, user);
  drop.Bind(2, KindValue(kind));
  drop.Bind(3, item);
  // Order matters: the write must step before the drop, which checks the row as the write left it.
  if (!Done(write) || !Done(drop) || Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error);
  return true;
}

bool UserData::SetRating(std::string_view user, ItemKind kind, std::string_view item, int rating,
                         std::string& error) {
  // Checked before the lock and transaction, so a bad rating touches nothing.
  if (rating < 0 || rating > 5) {
    error = "a rating is 1 to 5, or 0 to remove it";
    return false;
  }
  std::lock_guard lock(mutex_);
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error);
  Statement write(db_.get(),
                  "INSERT INTO annotations(user, kind, item, rating) VALUES(?1, ?2, ?3, ?4)"
                  " ON CONFLICT DO UPDATE SET rating = ?4");
  write.Bind(1, user);
  write.Bind(2, KindValue(kind));
  write.Bind(3, item);
  write.Bind(4, std::int64_t{rating});
  Statement drop(db_.get(), kDropEmpty);
  drop.Bind(1, user);
  drop.Bind(2, KindValue(kind));
  drop.Bind(3, item);
  if (!Done(write) || !Done(drop) || Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error);
  return true;
}

// One statement with no explicit transaction: the first play makes the row with a count of 1.
bool UserData::CountPlay(std::string_view user, std::string_view song, std::int64_t atMs,
                         std::string& error) {
  std::lock_guard lock(mutex_);
  Statement write(db_.get(),
                  "INSERT INTO annotations(user, kind, item, play_count, played) VALUES(?1, ?2, ?3, 1, ?4)"
                  " ON CONFLICT DO UPDATE SET play_count = play_count + 1, played = max(played, ?4)");
  write.Bind(1, user);
  write.Bind(2, KindValue(ItemKind::kSong));
  write.Bind(3, song);
  write.Bind(4, atMs);
  if (!Done(write)) return Fail(error);
  return true;
}

std::optional<std::map<std::string, Annotation>> UserData::Annotations(std::string_view user, ItemKind kind,
                                                                       const std::vector<std::string>& items,
                                                                       std::string& error) {
  std::lock_guard lock(mutex_);
  std::map<std::string, Annotation> found;
  // An empty list returns an empty map without touching the database.
  if (items.empty()) return found;
  // One read transaction: the rows agree with each other, and the lock is taken once.
  if (Execute(db_.get(), "BEGIN", error) != SQLITE_OK) return Fail(error), std::nullopt;
  Statement select(db_.get(),
                   "SELECT starred, rating, play_count, played FROM annotations"
                   " WHERE user = ?1 AND kind = ?2 AND item = ?3");
  if (!select.ok()) return Fail(error), std::nullopt;
  // Items without a row are simply absent from the map; a duplicated item finds the same row, and
  // emplace keeps the first.
  for (const std::string& item : items) {
    select.Reset();
    select.Bind(1, user);
    select.Bind(2, KindValue(kind));
    select.Bind(3, item);
    const int step = select.Step();
    if (step == SQLITE_ROW) {
      found.emplace(item, AnnotationAt(select, 0));
    } else if (step != SQLITE_DONE) {
      return Fail(error), std::nullopt;
    }
  }
  // The statement is finished before COMMIT so that it no longer reads inside the transaction.
  select.Reset();
  Execute(db_.get(), "COMMIT", error);
  return found;
}

std::optional<std::vector<std::pair<std::string, Annotation>>> UserData::Starred(std::string_view user,
                                                                                 ItemKind kind,
                                                                                 std::string& error) {
  // `starred` holds the time of the star, so the newest stars come first, with ties in item order.
  return AnnotationsOf(user, kind, " AND starred > 0 ORDER BY starred DESC, item", error);
}

std::optional<std::vector<std::pair<std::string, Annotation>>> UserData::Played(std::string_view user,
                                                                                ItemKind kind,
                                                                                std::string& error) {
  return AnnotationsOf(user, kind, " AND play_count > 0", error);
}

std::optional<std::vector<std::pair<std::string, Annotation>>> UserData::Kept(std::string_view user,
                                                                              ItemKind kind,
                                                                              std::string& error) {
  return AnnotationsOf(user, kind, "", error);
}

// `where` is appended to the SQL text as it stands, so it must be a constant clause starting with
// " AND", or empty; every caller here passes a literal.
std::optional<std::vector<std::pair<std::string, Annotation>>> UserData::AnnotationsOf(std::string_view user,
                                                                                       ItemKind kind,
                                                                                       const char* where,
                                                                                       std::string& error) {
  std::lock_guard lock(mutex_);
  Statement select(db_.get(), std::string("SELECT item, starred, rating, play_count, played FROM annotations"
                                          " WHERE user = ?1 AND kind = ?2") +
                                  where);
  if (!select.ok()) return Fail(error), std::nullopt;
  select.Bind(1, user);
  select.Bind(2, KindValue(kind));
  std::vector<std::pair<std::string, Annotation>> rows;
  int step = SQLITE_ROW;
  while ((step = select.Step()) == SQLITE_ROW) rows.emplace_back(select.Text(0), AnnotationAt(select, 1));
  if (step != SQLITE_DONE) return Fail(error), std::nullopt;
  return rows;
}

// Takes no lock and opens no transaction: callers hold mutex_ and have begun one. Replaces every
// row of the playlist, numbering positions from 0, so {"a", "b"} gives (id, 0, a) and (id, 1, b).
bool UserData::WriteSongs(std::int64_t id, const std::vector<std::string>& songs, std::string& error) {
  Statement clear(db_.get(), "DELETE FROM playlist_songs WHERE playlist = ?1");
  clear.Bind(1, id);
  if (!Done(clear)) return Fail(error);
  Statement insert(db_.get(), "INSERT INTO playlist_songs(playlist, position, song) VALUES(?1, ?2, ?3)");
  if (!insert.ok()) return Fail(error);
  for (std::size_t position = 0; position < songs.size(); ++position) {
    insert.Reset();
    insert.Bind(1, id);
    insert.Bind(2, static_cast<std::int64_t>(position));
    insert.Bind(3, songs[position]);
    if (insert.Step() != SQLITE_DONE) return Fail(error);
  }
  return true;
}

// Appends to `playlist.songs` in position order; the caller holds mutex_.
bool UserData::ReadSongs(Playlist& playlist, std::string& error) {
  Statement select(db_.get(), "SELECT song FROM playlist_songs WHERE playlist = ?1 ORDER BY position");
  if (!select.ok()) return Fail(error);
  select.Bind(1, playlist.id);
  int step = SQLITE_ROW;
  while ((step = select.Step()) == SQLITE_ROW) playlist.songs.push_back(select.Text(0));
  if (step != SQLITE_DONE) return Fail(error);
  return true;
}

std::optional<std::int64_t> UserData::CreatePlaylist(std::string_view owner, std::string_view name,
                                                     const std::vector<std::string>& songs, std::int64_t atMs,
                                                     std::string& error) {
  std::lock_guard lock(mutex_);
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error), std::nullopt;
  // ?3 fills both `created` and `changed`, so a new playlist starts unchanged.
  Statement insert(db_.get(), "INSERT INTO playlists(owner, name, created, changed) VALUES(?1, ?2, ?3, ?3)");
  insert.Bind(1, owner);
  insert.Bind(2, name);
  insert.Bind(3, atMs);
  if (!Done(insert)) return Fail(error), std::nullopt;
  // AUTOINCREMENT means this id is never handed out again, even after the playlist is deleted.
  const std::int64_t id = sqlite3_last_insert_rowid(db_.get());
  // WriteSongs has already called Fail, which rolled the insert back.
  if (!WriteSongs(id, songs, error)) return std::nullopt;
  if (Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error), std::nullopt;
  return id;
}

std::optional<std::vector<Playlist>> UserData::Playlists(std::string_view user, std::string& error) {
  std::lock_guard lock(mutex_);
  Statement select(db_.get(),
                   "SELECT id, name, owner, comment, public, created, changed FROM playlists"
                   " WHERE owner = ?1 OR public != 0 ORDER BY name, id");
  if (!select.ok()) return Fail(error), std::nullopt;
  select.Bind(1, user);
  std::vector<Playlist> playlists;
  int step = SQLITE_ROW;
  while ((step = select.Step()) == SQLITE_ROW) {
    playlists.push_back({select.Int(0),
                         select.Text(1),
                         select.Text(2),
                         select.Text(3),
                         select.Int(4) != 0,
                         select.Int(5),
                         select.Int(6),
                         {}});
  }
  if (step != SQLITE_DONE) return Fail(error), std::nullopt;
  // The list statement is finished before the songs are read with another statement.
  select.Reset();
  for (Playlist& playlist : playlists) {
    if (!ReadSongs(playlist, error)) return std::nullopt;
  }
  return playlists;
}

// Nothing with an empty `error` means there is no such playlist; nothing with `error` set means a
// failure. The read transaction makes the playlist row and its songs agree.
std::optional<Playlist> UserData::FindPlaylist(std::int64_t id, std::string& error) {
  std::lock_guard lock(mutex_);
  error.clear();
  if (Execute(db_.get(), "BEGIN", error) != SQLITE_OK) return Fail(error), std::nullopt;
  Statement select(db_.get(),
                   "SELECT id, name, owner, comment, public, created, changed FROM playlists WHERE id = ?1");
  if (!select.ok()) return Fail(error), std::nullopt;
  select.Bind(1, id);
  const int step = select.Step();
  if (step == SQLITE_DONE) {
    select.Reset();
    Execute(db_.get(), "COMMIT", error);
    error.clear();
    return std::nullopt;
  }
  if (step != SQLITE_ROW) return Fail(error), std::nullopt;
  Playlist playlist{select.Int(0),      select.Text(1), select.Text(2), select.Text(3),
                    select.Int(4) != 0, select.Int(5),  select.Int(6),  {}};
  select.Reset();
  if (!ReadSongs(playlist, error)) return std::nullopt;
  Execute(db_.get(), "COMMIT", error);
  return playlist;
}

bool UserData::UpdatePlaylist(std::int64_t id, const PlaylistChange& change, std::int64_t atMs,
                              std::string& error) {
  std::lock_guard lock(mutex_);
  error.clear();
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error);
  // Unbound parameters are NULL, so coalesce keeps each field that `change` leaves out; `changed`
  // is always set to `atMs`.
  Statement update(db_.get(),
                   "UPDATE playlists SET name = coalesce(?2, name), comment = coalesce(?3, comment),"
                   " public = coalesce(?4, public), changed = ?5 WHERE id = ?1");
  update.Bind(1, id);
  if (change.name) update.Bind(2, *change.name);
  if (change.comment) update.Bind(3, *change.comment);
  if (change.isPublic) update.Bind(4, std::int64_t{*change.isPublic ? 1 : 0});
  update.Bind(5, atMs);
  if (!Done(update)) return Fail(error);
  // No row changed means no such playlist: the transaction is undone, and false is returned with
  // an empty `error`.
  if (sqlite3_changes(db_.get()) == 0) {
    Execute(db_.get(), "ROLLBACK", error);
    error.clear();
    return false;
  }
  // Songs are replaced only when the change carries a list; an empty list empties the playlist.
  if (change.songs && !WriteSongs(id, *change.songs, error)) return false;
  if (Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error);
  return true;
}

bool UserData::DeletePlaylist(std::int64_t id, std::string& error) {
  std::lock_guard lock(mutex_);
  error.clear();
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error);
  Statement remove(db_.get(), "DELETE FROM playlists WHERE id = ?1");
  remove.Bind(1, id);
  if (!Done(remove)) return Fail(error);
  const bool removed = sqlite3_changes(db_.get()) > 0;
  // Songs are deleted even when there was no playlist row; the result only tells whether the
  // playlist existed.
  Statement songs(db_.get(), "DELETE FROM playlist_songs WHERE playlist = ?1");
  songs.Bind(1, id);
  if (!Done(songs) || Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error);
  return removed;
}

// True when any annotation, playlist song or vanished item is kept; nothing, with `error` set,
// when the query fails.
std::optional<bool> UserData::KeepsAnything(std::string& error) {
  std::lock_guard lock(mutex_);
  Statement any(db_.get(),
                "SELECT EXISTS(SELECT 1 FROM annotations) OR EXISTS(SELECT 1 FROM playlist_songs)"
                " OR EXISTS(SELECT 1 FROM vanished_songs) OR EXISTS(SELECT 1 FROM vanished_albums)");
  if (!any.ok() || any.Step() != SQLITE_ROW) {
    Fail(error);
    return std::nullopt;
  }
  return any.Int(0) != 0;
}

// Run after a scan with `present` telling which songs the library still holds. Within one
// transaction it marks absent referenced songs as gone, clears those that came back, drops the
// data of songs gone for longer than `keepMs`, and stops tracking songs no one keeps anything on.
bool UserData::Sweep(const std::function<bool(std::string_view song)>& present, std::int64_t nowMs,
                     std::int64_t keepMs, std::string& error) {
  std::lock_guard lock(mutex_);
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error);
  // Songs with data: kept track of while gone, forgotten as gone once back.
  std::set<std::string, std::less<>> referenced;
  if (!ReferencedItems(ItemKind::kSong, referenced, error)) return false;
  Statement gone(db_.get(), "INSERT INTO vanished_songs(song, since) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
  Statement back(db_.get(), "DELETE FROM vanished_songs WHERE song = ?1");
  if (!gone.ok() || !back.ok()) return Fail(error);
  int step = SQLITE_ROW;
  for (const std::string& song : referenced) {
    // Each referenced song goes to exactly one of the two statements.
    Statement& write = present(song) ? back : gone;
    write.Reset();
    write.Bind(1, song);
    // Only a gone song takes a time; DO NOTHING keeps the time of its first absence, so repeated
    // sweeps do not restart its clock.
    if (&write == &gone) write.Bind(2, nowMs);
    if (write.Step() != SQLITE_DONE) return Fail(error);
  }
  // Songs gone for too long lose their data; songs no longer kept are no longer tracked.
  Statement expired(db_.get(), "SELECT song FROM vanished_songs WHERE since < ?1");
  if (!expired.ok()) return Fail(error);
  // Example: now 100000 and keep 30000 drop songs gone since before 70000.
  expired.Bind(1, nowMs - keepMs);
  std::vector<std::string> dropped;
  while ((step = expired.Step()) == SQLITE_ROW) dropped.push_back(expired.Text(0));
  if (step != SQLITE_DONE) return Fail(error);
  expired.Reset();
  Statement dropNotes(db_.get(), "DELETE FROM annotations WHERE kind = ?1 AND item = ?2");
  Statement dropPlaces(db_.get(), "DELETE FROM playlist_songs WHERE song = ?1");
  if (!dropNotes.ok() || !dropPlaces.ok()) return Fail(error);
  for (const std::string& song : dropped) {
    dropNotes.Reset();
    dropNotes.Bind(1, KindValue(ItemKind::kSong));
    dropNotes.Bind(2, song);
    dropPlaces.Reset();
    dropPlaces.Bind(1, song);
    if (dropNotes.Step() != SQLITE_DONE || dropPlaces.Step() != SQLITE_DONE) return Fail(error);
    // Removed from the referenced set, so the next step stops tracking it too.
    referenced.erase(song);
  }
  Statement tracked(db_.get(), "SELECT song FROM vanished_songs");
  Statement untrack(db_.get(), "DELETE FROM vanished_songs WHERE song = ?1");
  if (!tracked.ok() || !untrack.ok()) return Fail(error);
  std::vector<std::string> stale;
  // Anything tracked that no annotation or playlist refers to any more is untracked, including the
  // songs just dropped.
  while ((step = tracked.Step()) == SQLITE_ROW) {
    if (!referenced.contains(tracked.View(0))) stale.push_back(tracked.Text(0));
  }
  if (step != SQLITE_DONE) return Fail(error);
  tracked.Reset();
  for (const std::string& song : stale) {
    untrack.Reset();
    untrack.Bind(1, song);
    if (untrack.Step() != SQLITE_DONE) return Fail(error);
  }
  if (Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error);
  return true;
}

// Adds to `items` without clearing it. Songs count when annotated or placed in any playlist, with
// UNION removing duplicates; other kinds count only through annotations.
bool UserData::ReferencedItems(ItemKind kind, std::set<std::string, std::less<>>& items, std::string& error) {
  Statement kept(db_.get(), kind == ItemKind::kSong ? "SELECT item FROM annotations WHERE kind = ?1"
                                                      " UNION SELECT song FROM playlist_songs"
                                                    : "SELECT item FROM annotations WHERE kind = ?1");
  if (!kept.ok()) return Fail(error);
  kept.Bind(1, KindValue(kind));
  int step = SQLITE_ROW;
  while ((step = kept.Step()) == SQLITE_ROW) items.insert(kept.Text(0));
  if (step != SQLITE_DONE) return Fail(error);
  return true;
}

// Takes no lock and opens no transaction: FollowMoves holds both. A user with no row for `to` gets
// a copy of the row for `from`. Otherwise the rows merge: the earlier nonzero star wins, `to`
// keeps its own rating when it has one, plays add up and the latest play time is kept. Example:
// `to` with star 500, rating 0, 2 plays and `from` with star 300, rating 4, 3 plays give 300, 4
// and 5.
bool UserData::MoveItem(ItemKind kind, std::string_view from, std::string_view to, std::string& error) {
  // Each user's row of `from` joins theirs of `to`, if any (see FollowMoves).
  Statement merge(db_.get(),
                  "INSERT INTO annotations(user, kind, item, starred, rating, play_count, played)"
                  " SELECT user, kind, ?3, starred, rating, play_count, played FROM annotations"
                  " WHERE kind = ?1 AND item = ?2"
                  " ON CONFLICT DO UPDATE SET"
                  " starred = iif(starred = 0 OR (excluded.starred > 0 AND excluded.starred < starred),"
                  " excluded.starred, starred),"
                  " rating = iif(rating > 0, rating, excluded.rating),"
                  " play_count = play_count + excluded.play_count,"
                  " played = max(played, excluded.played)");
  Statement drop(db_.get(), "DELETE FROM annotations WHERE kind = ?1 AND item = ?2");
  // Both statements take the kind and the old item in the same places.
  for (Statement* statement : {&merge, &drop}) {
    statement->Bind(1, KindValue(kind));
    statement->Bind(2, from);
  }
  merge.Bind(3, to);
  if (!Done(merge) || !Done(drop)) return Fail(error);
  // Only songs are placed in playlists; their entries move in place, keeping their positions.
  if (kind == ItemKind::kSong) {
    Statement places(db_.get(), "UPDATE playlist_songs SET song = ?2 WHERE song = ?1");
    places.Bind(1, from);
    places.Bind(2, to);
    if (!Done(places)) return Fail(error);
  }
  // The data has moved on, so `from` is no longer tracked as gone.
  Statement untrack(db_.get(), kind == ItemKind::kSong ? "DELETE FROM vanished_songs WHERE song = ?1"
                                                       : "DELETE FROM vanished_albums WHERE album = ?1");
  untrack.Bind(1, from);
  if (!Done(untrack)) return Fail(error);
  return true;
}

// `gone` and `appeared` are the items that left and came, each with a print. All work is done in
// one transaction: gone items with data are remembered, items that came back are no longer
// tracked, and then data moves wherever a print pairs one leaving item with one coming item.
bool UserData::FollowMoves(ItemKind kind, const std::vector<PrintedItem>& gone,
                           const std::vector<PrintedItem>& appeared, std::int64_t nowMs, std::string& error) {
  if (kind != ItemKind::kSong && kind != ItemKind::kAlbum) {
    error = "only songs and albums move";
    return false;
  }
  const bool songs = kind == ItemKind::kSong;
  std::lock_guard lock(mutex_);
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error);
  std::set<std::string, std::less<>> referenced;
  if (!ReferencedItems(kind, referenced, error)) return false;
  // What left with data is remembered with its print; what came back is no longer gone.
  Statement remember(db_.get(), songs ? "INSERT INTO vanished_songs(song, since, print) VALUES(?1, ?2, ?3)"
                                        " ON CONFLICT DO UPDATE SET print = excluded.print"
                                      : "INSERT INTO vanished_albums(album, since, print) VALUES(?1, ?2, ?3)"
                                        " ON CONFLICT DO UPDATE SET print = excluded.print");
  Statement back(db_.get(), songs ? "DELETE FROM vanished_songs WHERE song = ?1"
                                  : "DELETE FROM vanished_albums WHERE album = ?1");
  if (!remember.ok() || !back.ok()) return Fail(error);
  for (const PrintedItem& item : gone) {
    // Items without data are not remembered, so the vanished tables only track items with
    // something to keep.
    if (!referenced.contains(item.id)) continue;
    remember.Reset();
    remember.Bind(1, item.id);
    remember.Bind(2, nowMs);
    remember.Bind(3, item.print);
    if (remember.Step() != SQLITE_DONE) return Fail(error);
  }
  // Runs before the remembered list is read, so an item that came back is never moved away from
  // itself.
  for (const PrintedItem& item : appeared) {
    back.Reset();
    back.Bind(1, item.id);
    if (back.Step() != SQLITE_DONE) return Fail(error);
  }
  // The candidates on each side, by print: everything that left now, and what left with
  // data before; everything that came now.
  std::map<std::string, std::set<std::string>, std::less<>> left;
  std::map<std::string, std::vector<const PrintedItem*>, std::less<>> came;
  // Every item that left now counts, with or without data, so that a print shared by two leaving
  // items is ambiguous.
  for (const PrintedItem& item : gone) left[item.print].insert(item.id);
  for (const PrintedItem& item : appeared) came[item.print].push_back(&item);
  Statement remembered(db_.get(), songs ? "SELECT song, print FROM vanished_songs WHERE print IS NOT NULL"
                                        : "SELECT album, print FROM vanished_albums WHERE print IS NOT NULL");
  if (!remembered.ok()) return Fail(error);
  std::vector<std::pair<std::string, std::string>> tracked;  // id, print
  int step = SQLITE_ROW;
  while ((step = remembered.Step()) == SQLITE_ROW)
    tracked.emplace_back(remembered.Text(0), remembered.Text(1));
  if (step != SQLITE_DONE) return Fail(error);
  remembered.Reset();
  // The set merges an id that left now and was just remembered with its tracked row.
  for (const auto& [id, print] : tracked) left[print].insert(id);
  for (const auto& [id, print] : tracked) {
    const auto to = came.find(print);
    // Only an unambiguous pair moves: if two items came with print P, or two left with it, nothing
    // moves for P.
    if (to == came.end() || to->second.size() != 1 || left[print].size() != 1) continue;
    if (!MoveItem(kind, id, to->second.front()->id, error)) return false;
  }
  // Albums are not swept, so this is the only place where their tracking is cleared.
  if (!songs) {
    // Albums are not swept: forget those gone ones that nobody keeps anything of any more.
    Statement stale(
        db_.get(),
        "DELETE FROM vanished_albums WHERE album NOT IN (SELECT item FROM annotations WHERE kind = ?1)");
    stale.Bind(1, KindValue(kind));
    if (!Done(stale)) return Fail(error);
  }
  if (Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error);
  return true;
}

bool UserData::ForgetUser(std::string_view user, std::string& error) {
  std::lock_guard lock(mutex_);
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Fail(error);
  // Playlist songs go before playlists, since their subquery finds the user's playlists through
  // the playlists rows.
  for (const char* sql :
       {"DELETE FROM annotations WHERE user = ?1",
        "DELETE FROM playlist_songs WHERE playlist IN (SELECT id FROM playlists WHERE owner = ?1)",
        "DELETE FROM playlists WHERE owner = ?1"}) {
    Statement remove(db_.get(), sql);
    remove.Bind(1, user);
    if (!Done(remove)) return Fail(error);
  }
  if (Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Fail(error);
  return true;
}

// Reads the users table kept in the same index. Nothing with an empty `error` means there is no
// such user; nothing with `error` set means a failure.
std::optional<bool> UserData::UserIsAdmin(std::string_view user, std::string& error) {
  std::lock_guard lock(mutex_);
  error.clear();
  Statement select(db_.get(), "SELECT admin FROM users WHERE name = ?1");
  if (!select.ok()) return Fail(error), std::nullopt;
  select.Bind(1, user);
  const int step = select.Step();
  if (step == SQLITE_ROW) return select.Int(0) != 0;
  if (step != SQLITE_DONE) return Fail(error), std::nullopt;
  return std::nullopt;
}

}  // namespace catalog
