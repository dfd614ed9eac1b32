/*
 * Keeps the collection's file records in an SQLite database, guarded by an exclusive flock on a
 * lock file beside it. Open takes the lock, opens the database and classifies it with Examine. A
 * busy or unreadable database is an error. A damaged one, or one made by another program, is
 * renamed aside once and then reopened. An empty database, or one of another version, gets the
 * files' tables made again in one transaction. Only then is a MusicIndex built; Prepare makes the
 * upsert and delete statements that Apply reuses, one transaction per batch. LoadFiles reads the
 * rows back as records and deletes rows whose root is gone or whose path isn't clean.
 */
#include "catalog/index/music_index.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace catalog {
namespace {

namespace fs = std::filesystem;

// Both numbers are also written as literals inside kSchema; the static_assert below keeps the two
// in step.
constexpr std::int64_t kApplicationId = 0x566F526C;  // "VoRl"
constexpr std::int64_t kSchemaVersion = 5;
// How long SQLite's busy handler keeps retrying a locked database before a statement fails with
// SQLITE_BUSY.
constexpr int kBusyWaitMs = 10'000;

// Holds the lock file beside the index (FILE.lock) for as long as the index is open: a
// second service on the same index fails to take it. Invalid when it is taken.
vorel::platform::UniqueFd LockService(const std::string& file, bool& taken) {
  // The descriptor moves into the MusicIndex, and the flock lasts as long as it stays open. The
  // kernel releases it when the process ends, so a crash leaves no stale lock.
  vorel::platform::UniqueFd fd(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  taken = false;
  if (!fd) return fd;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another holder; any other error is reported as a failure to open the
    // lock file.
    taken = errno == EWOULDBLOCK;
    return {};
  }
  return fd;
}

// cue_track is -1 for a file that is no cue sheet, else CuePlace::track; the other cue_
// columns hold the rest of the CuePlace.
// Only these tables are the files' own: others in the file (the users') are left alone
// when they are made again for another version.
constexpr const char* kSchema = R"(
  PRAGMA application_id = 1450136172;
  PRAGMA user_version = 5;
  DROP TABLE IF EXISTS roots;
  DROP TABLE IF EXISTS files;
  DROP TABLE IF EXISTS settings;
  CREATE TABLE roots(id INTEGER PRIMARY KEY, path BLOB NOT NULL UNIQUE);
  CREATE TABLE files(
    id INTEGER PRIMARY KEY,
    root INTEGER NOT NULL,
    path BLOB NOT NULL,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    skip INTEGER NOT NULL,
    format INTEGER NOT NULL,
    artist TEXT NOT NULL,
    title TEXT NOT NULL,
    album TEXT NOT NULL,
    track INTEGER NOT NULL,
    duration INTEGER NOT NULL,
    bitrate INTEGER NOT NULL,
    rate INTEGER NOT NULL,
    lossless INTEGER NOT NULL,
    fold_artist TEXT NOT NULL,
    fold_title TEXT NOT NULL,
    fold_album TEXT NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    disc INTEGER NOT NULL,
    cue_track INTEGER NOT NULL,
    cue_image BLOB NOT NULL,
    cue_start INTEGER NOT NULL,
    cue_end INTEGER NOT NULL,
    cue_image_size INTEGER NOT NULL,
    cue_image_mtime INTEGER NOT NULL,
    album_artist TEXT NOT NULL,
    genre TEXT NOT NULL,
    lyrics TEXT NOT NULL,
    year INTEGER NOT NULL,
    compilation INTEGER NOT NULL,
    picture INTEGER NOT NULL,
    cover BLOB NOT NULL,
    lrc INTEGER NOT NULL,
    created INTEGER NOT NULL);
  CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";
static_assert(kApplicationId == 1450136172 && kSchemaVersion == 5, "kSchema states both numbers");

// A new file (no id: SQLite gives it one) or the replacement of a known one by its id.
// Which folder and path are one file is the library's to know; the index keeps no
// second key, which keeps writing cheap.
constexpr const char* kUpsert = R"(
  INSERT OR REPLACE INTO files(id, root, path, size, mtime, skip, format, artist, title, album, track,
                               duration, bitrate, rate, lossless, fold_artist, fold_title, fold_album, device, inode,
                               disc, cue_track, cue_image, cue_start, cue_end, cue_image_size, cue_image_mtime,
                               album_artist, genre, lyrics, year, compilation, picture, cover, lrc, created)
  VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,
         ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36))";

// The cue place of a loaded row, whose cue columns start at `column`.
std::shared_ptr<const CuePlace> CuePlaceOf(const Statement& row, int column) {
  // A cue_track of -1 marks a row with no cue place, which is what Apply writes for a record
  // without one.
  const std::int64_t track = row.Int(column);
  if (track < 0) return nullptr;
  auto place = std::make_shared<CuePlace>();
  place->track = static_cast<int>(track);
  place->image = std::string(row.View(column + 1));
  place->startSample = static_cast<std::uint64_t>(row.Int(column + 2));
  place->endSample = static_cast<std::uint64_t>(row.Int(column + 3));
  place->imageSize = static_cast<std::uint64_t>(row.Int(column + 4));
  place->imageMtimeNs = row.Int(column + 5);
  return place;
}

// Local time as year, month and day, then hour, minute and second, so the names of moved files
// sort by time.
std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Renames the index and its journal files out of the way.
bool MoveAside(const std::string& file, std::string& movedTo) {
  // Only the rename of the main file decides success; a missing journal file is the normal case.
  movedTo = file + ".damaged-" + TimeStamp();
  std::error_code ec;
  fs::rename(file, movedTo, ec);
  if (ec) return false;
  // SQLite looks for journal files under the database's name plus these suffixes. Moving them
  // along keeps the new index from picking up the old one's journals.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    if (fs::exists(file + suffix, ignored)) fs::rename(file + suffix, movedTo + suffix, ignored);
  }
  return true;
}

// Returns the first column of the first row. `code` ends as SQLITE_OK on success, or else as the
// prepare or step result; a query that yields no row gives SQLITE_DONE and nullopt.
std::optional<std::int64_t> QueryInt(sqlite3* db, const char* sql, int& code) {
  Statement statement(db, sql);
  if (!statement.ok()) {
    code = sqlite3_errcode(db);
    return std::nullopt;
  }
  code = statement.Step();
  if (code != SQLITE_ROW) return std::nullopt;
  code = SQLITE_OK;
  return statement.Int(0);
}

// kOtherVersion: an index of ours whose files tables are of another version (or not made
// yet, when only the users were added): those tables are made again, the rest is kept.
enum class Verdict { kUsable, kEmpty, kOtherVersion, kUnusable, kBusy, kFailed };

// Whether the open database is an index of ours in good order, a new empty file, or
// something to move aside.
Verdict Examine(sqlite3* db, std::string& reason) {
  int code = SQLITE_OK;
  const auto applicationId = QueryInt(db, "PRAGMA application_id", code);
  // A database locked by someone else says nothing about whether it is damaged, so this is checked
  // before anything else is judged.
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return Verdict::kBusy;
  if (!applicationId) {
    reason = sqlite3_errstr(code);
    // Only SQLite's own not-a-database or corrupt verdicts lead to moving the file aside. Other
    // failures, such as I/O errors, stop the open and leave the file alone.
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Verdict::kUnusable : Verdict::kFailed;
  }
  const auto objects = QueryInt(db, "SELECT count(*) FROM sqlite_schema", code);
  if (!objects) {
    reason = sqlite3_errstr(code);
    return Verdict::kUnusable;
  }
  // A file just created by sqlite3_open_v2 has application id 0 and no schema objects. Id 0 with
  // objects present falls through to the next check as another program's database.
  if (*applicationId == 0 && *objects == 0) return Verdict::kEmpty;
  if (*applicationId != kApplicationId) {
    reason = "it was made by another program";
    return Verdict::kUnusable;
  }
  // quick_check answers a single row "ok" when the database is sound; otherwise its first row of
  // findings becomes the reason.
  Statement check(db, "PRAGMA quick_check");
  const int step = check.ok() ? check.Step() : sqlite3_errcode(db);
  if (step != SQLITE_ROW || check.Text(0) != "ok") {
    reason = step == SQLITE_ROW ? check.Text(0) : std::string(sqlite3_errstr(step));
    return Verdict::kUnusable;
  }
  const auto version = QueryInt(db, "PRAGMA user_version", code);
  if (!version) {
    reason = sqlite3_errstr(code);
    return Verdict::kUnusable;
  }
  // Any version other than kSchemaVersion, older or newer, counts as another version.
  return *version == kSchemaVersion ? Verdict::kUsable : Verdict::kOtherVersion;
}

SqliteDb OpenDatabase(const std::string& file, std::string& error) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  SqliteDb db(raw);
  if (code != SQLITE_OK) {
    error = "cannot open the index " + file + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code));
    return nullptr;
  }
  // Asks for primary result codes only, so that Examine's comparisons with SQLITE_BUSY,
  // SQLITE_CORRUPT and the like match.
  sqlite3_extended_result_codes(db.get(), 0);
  // Another process (the `user` command) may write its own tables now and then: a write
  // of ours waits for it rather than fails.
  sqlite3_busy_timeout(db.get(), kBusyWaitMs);
  return db;
}

}  // namespace

MusicIndex::OpenResult MusicIndex::Open(const std::string& file) {
  OpenResult result;
  std::error_code ec;
  // A bare file name has an empty parent. An error from create_directories is not checked here; it
  // shows up when the lock file cannot be opened.
  const fs::path folder = fs::path(file).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  bool taken = false;
  // The lock is taken before the database is opened, so two services never examine, move aside or
  // remake the same file at once.
  vorel::platform::UniqueFd lock = LockService(file, taken);
  if (!lock) {
    result.error = taken ? "the index " + file + " is in use by another vorel-catalog"
                         : "cannot open the index's lock file " + file + ".lock: " + std::strerror(errno);
    return result;
  }

  // At most two rounds. The second runs only after an unusable file was moved aside. If the new
  // file is also unusable, the attempt > 0 check turns it into an error instead of another move.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SqliteDb db = OpenDatabase(file, result.error);
    if (!db) return result;
    std::string reason;
    const Verdict verdict = Examine(db.get(), reason);
    if (verdict == Verdict::kBusy) {
      result.error = "the index " + file + " is locked by another program";
      return result;
    }
    if (verdict == Verdict::kFailed) {
      result.error = "cannot read the index " + file + ": " + reason;
      return result;
    }
    if (verdict == Verdict::kUnusable) {
      // The connection is closed before the rename, so no handle of ours remains on the old file.
      db.reset();
      std::string movedTo;
      if (attempt > 0 || !MoveAside(file, movedTo)) {
        result.error = "the index " + file + " cannot be used (" + reason + ") nor moved aside";
        return result;
      }
      result.notice = "the index " + file + " could not be used (" + reason + "); it was moved to " +
                      movedTo + " and a new one is made";
      continue;
    }
    std::string error;
    // Runs on every open, including for an index that is already usable. A failure here stops the
    // open before any schema change.
    if (Execute(db.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", error) != SQLITE_OK) {
      result.error = "cannot prepare the index " + file + ": " + error;
      return result;
    }
    if (verdict == Verdict::kEmpty || verdict == Verdict::kOtherVersion) {
      // In one transaction, so that the users' tables beside them are never left alone
      // with half of the files' tables.
      const std::string remake = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
      // ROLLBACK undoes a partly run script, so the existing tables stay as they were. Its own
      // error is ignored, since no transaction may be open by then.
      if (Execute(db.get(), remake.c_str(), error) != SQLITE_OK) {
        std::string ignored;
        Execute(db.get(), "ROLLBACK", ignored);
        result.error = "cannot prepare the index " + file + ": " + error;
        return result;
      }
    }
    MusicIndex index(file, std::move(db), std::move(lock));
    // The statements are prepared only after the schema exists, on the connection that the index
    // now owns.
    if (!index.Prepare(error)) {
      result.error = "cannot prepare the index " + file + ": " + error;
      return result;
    }
    result.index.emplace(std::move(index));
    return result;
  }
  // Not reached in practice: the first round either returns or continues, and the second round
  // cannot continue.
  return result;
}

bool MusicIndex::Prepare(std::string& error) {
  upsert_ = Statement(db_.get(), kUpsert);
  remove_ = Statement(db_.get(), "DELETE FROM files WHERE id = ?1");
  if (!upsert_.ok() || !remove_.ok()) {
    error = sqlite3_errmsg(db_.get());
    return false;
  }
  return true;
}

std::optional<std::int64_t> MusicIndex::RootId(const std::string& path, std::string& error) {
  // With DO NOTHING, inserting a known path is harmless. The id is then read back by the separate
  // select, whether the path was new or known.
  Statement insert(db_.get(), "INSERT INTO roots(path) VALUES(?1) ON CONFLICT(path) DO NOTHING");
  Statement select(db_.get(), "SELECT id FROM roots WHERE path = ?1");
  if (!insert.ok() || !select.ok()) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  // Paths are bound as blobs, so bytes that aren't valid UTF-8 are stored and compared exactly as
  // on disk.
  insert.BindBlob(1, path);
  select.BindBlob(1, path);
  if (insert.Step() != SQLITE_DONE || select.Step() != SQLITE_ROW) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  return select.Int(0);
}

// Unlike RootId, this never adds a root, and any failure reads as unknown.
std::optional<std::int64_t> MusicIndex::KnownRootId(const std::string& path) {
  Statement select(db_.get(), "SELECT id FROM roots WHERE path = ?1");
  if (!select.ok()) return std::nullopt;
  select.BindBlob(1, path);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  return select.Int(0);
}

bool MusicIndex::KeepOnlyRoots(const std::vector<std::int64_t>& keep, std::string& error) {
  std::string list;
  // The ids are integers written straight into the SQL text. Example: keep {3, 7} gives NOT IN
  // (3,7).
  for (const std::int64_t id : keep) list += (list.empty() ? "" : ",") + std::to_string(id);
  // Files are deleted before roots in one transaction, so no file row is left behind pointing at a
  // deleted root.
  const std::string sql = "BEGIN; DELETE FROM files WHERE root NOT IN (" + list +
                          "); DELETE FROM roots WHERE id NOT IN (" + list + "); COMMIT;";
  if (Execute(db_.get(), sql.c_str(), error) == SQLITE_OK) return true;
  std::string ignored;
  Execute(db_.get(), "ROLLBACK", ignored);
  return false;
}

std::optional<std::vector<FileRecord>> MusicIndex::LoadFiles(std::string& error, std::size_t* dropped) {
  // Root ids are collected first so that each file row can be checked against them.
  std::unordered_set<std::int64_t> roots;
  Statement selectRoots(db_.get(), "SELECT id FROM roots");
  if (!selectRoots.ok()) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  while (selectRoots.Step() == SQLITE_ROW) roots.insert(selectRoots.Int(0));
  std::vector<std::int64_t> unclean;
  Statement select(db_.get(),
                   "SELECT id, root, path, size, mtime, skip, format, artist, title, album, track, duration, "
                   "bitrate, rate, lossless, fold_artist, fold_title, fold_album, device, inode, disc, "
                   "cue_track, cue_image, "
                   "cue_start, cue_end, cue_image_size, cue_image_mtime, album_artist, genre, lyrics, year, "
                   "compilation, picture, cover, lrc, created FROM files");
  if (!select.ok()) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  std::vector<FileRecord> files;
  int code;
  while ((code = select.Step()) == SQLITE_ROW) {
    const auto skip = select.Int(5);
    const auto format = select.Int(6);
    const std::string_view path = select.View(2);
    // A row is unclean when its root is gone or its path fails IsCleanRelativePath. Its id is
    // saved and deleted only after the read, because deleting while the select steps would change
    // the table being read.
    if (!roots.contains(select.Int(1)) || !IsCleanRelativePath(path)) {
      unclean.push_back(select.Int(0));
      continue;
    }
    const auto size = static_cast<std::uint64_t>(select.Int(3));
    const std::int64_t mtime = select.Int(4);
    // Sets the fields that neither constructor takes, on the record just placed in the vector.
    const auto identify = [&select](FileRecord& record) {
      record.id = select.Int(0);
      record.device = static_cast<std::uint64_t>(select.Int(18));
      record.inode = static_cast<std::uint64_t>(select.Int(19));
      record.cue = CuePlaceOf(select, 21);
      record.SetFolderFiles(select.View(33), select.Int(34) != 0);
      record.createdNs = select.Int(35);
    };
    if (skip != static_cast<int>(SkipReason::kNone)) {
      // Skip codes outside 1 to kNoDuration are read as kNotAudio.
      const SkipReason reason = skip > 0 && skip <= static_cast<int>(SkipReason::kNoDuration)
                                    ? static_cast<SkipReason>(skip)
                                    : SkipReason::kNotAudio;
      identify(files.emplace_back(select.Int(1), path, size, mtime, reason));
      continue;
    }
    // A track row whose format lies outside the enum's range is not loaded and not listed for
    // deletion, so it stays in the table.
    if (format < static_cast<int>(AudioFormat::kMp3) || format > static_cast<int>(kLastAudioFormat)) continue;
    Track track;
    track.artist = select.View(7);
    track.title = select.View(8);
    track.album = select.View(9);
    track.trackNumber = static_cast<int>(select.Int(10));
    track.durationMs = static_cast<int>(select.Int(11));
    track.bitrateKbps = static_cast<int>(select.Int(12));
    track.sampleRate = static_cast<int>(select.Int(13));
    track.format = static_cast<AudioFormat>(format);
    track.lossless = select.Int(14) != 0;
    track.discNumber = static_cast<int>(select.Int(20));
    track.albumArtist = select.View(27);
    track.genre = select.View(28);
    track.lyrics = select.View(29);
    track.year = static_cast<int>(select.Int(30));
    track.compilation = select.Int(31) != 0;
    track.hasPicture = select.Int(32) != 0;
    // The folded names are taken as stored, not folded again.
    const FoldedNames folded{std::string(select.View(15)), std::string(select.View(16)),
                             std::string(select.View(17))};
    identify(files.emplace_back(select.Int(1), path, size, mtime, track, folded));
  }
  if (code != SQLITE_DONE) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  // The reset ends the read before Apply opens its write transaction on the same connection.
  select.Reset();
  // Apply with no upserts deletes the unclean rows in one transaction.
  if (!unclean.empty()) {
    std::vector<FileRecord> none;
    std::string ignored;  // left for the next load to drop again
    Apply(none, unclean, ignored);
  }
  // `dropped` counts the rows found unclean, whether or not their deletion succeeded.
  if (dropped) *dropped = unclean.size();
  return files;
}

bool MusicIndex::Apply(std::vector<FileRecord>& upserts, const std::vector<std::int64_t>& removals,
                       std::string& error) {
  // One transaction per call, so either every upsert and removal lands or none does.
  if (Execute(db_.get(), "BEGIN", error) != SQLITE_OK) return false;
  // Both statements are reset before ROLLBACK, which ends any step in progress and leaves them
  // ready for the next call.
  const auto fail = [this, &error] {
    error = sqlite3_errmsg(db_.get());
    upsert_.Reset();
    remove_.Reset();
    std::string ignored;
    Execute(db_.get(), "ROLLBACK", ignored);
    return false;
  };
  // Ids of new rows become the records' only once the transaction is committed: a failed
  // one frees them for other rows.
  std::vector<std::int64_t> ids;
  ids.reserve(upserts.size());
  for (const FileRecord& file : upserts) {
    // An id of 0 or less binds NULL, so SQLite chooses a new rowid; a positive id makes INSERT OR
    // REPLACE overwrite that row.
    if (file.id > 0) {
      upsert_.Bind(1, file.id);
    } else {
      sqlite3_bind_null(upsert_.get(), 1);
    }
    upsert_.Bind(2, file.rootId);
    upsert_.BindBlob(3, file.relativePath());
    upsert_.Bind(4, static_cast<std::int64_t>(file.size));
    upsert_.Bind(5, file.mtimeNs);
    upsert_.Bind(6, static_cast<std::int64_t>(file.skip));
    upsert_.Bind(7, static_cast<std::int64_t>(file.format));
    upsert_.Bind(8, file.artist());
    upsert_.Bind(9, file.title());
    upsert_.Bind(10, file.album());
    upsert_.Bind(11, std::int64_t{file.trackNumber});
    upsert_.Bind(12, std::int64_t{file.durationMs});
    upsert_.Bind(13, std::int64_t{file.bitrateKbps});
    upsert_.Bind(14, std::int64_t{file.sampleRate});
    upsert_.Bind(15, std::int64_t{file.lossless ? 1 : 0});
    upsert_.Bind(16, file.foldedArtist());
    upsert_.Bind(17, file.foldedTitle());
    upsert_.Bind(18, file.foldedAlbum());
    upsert_.Bind(19, static_cast<std::int64_t>(file.device));
    upsert_.Bind(20, static_cast<std::int64_t>(file.inode));
    upsert_.Bind(21, std::int64_t{file.discNumber});
    const CuePlace none;
    const CuePlace& cue = file.cue ? *file.cue : none;
    // A record without a cue place stores -1 and a default CuePlace in the other cue columns,
    // which CuePlaceOf reads back as null.
    upsert_.Bind(22, std::int64_t{file.cue ? cue.track : -1});
    upsert_.BindBlob(23, cue.image);
    upsert_.Bind(24, static_cast<std::int64_t>(cue.startSample));
    upsert_.Bind(25, static_cast<std::int64_t>(cue.endSample));
    upsert_.Bind(26, static_cast<std::int64_t>(cue.imageSize));
    upsert_.Bind(27, cue.imageMtimeNs);
    upsert_.Bind(28, file.albumArtist());
    upsert_.Bind(29, file.genre());
    upsert_.Bind(30, file.lyrics());
    upsert_.Bind(31, std::int64_t{file.year});
    upsert_.Bind(32, std::int64_t{file.compilation ? 1 : 0});
    upsert_.Bind(33, std::int64_t{file.hasPicture ? 1 : 0});
    upsert_.BindBlob(34, file.coverFile());
    upsert_.Bind(35, std::int64_t{file.hasLrc ? 1 : 0});
    upsert_.Bind(36, file.createdNs);
    if (upsert_.Step() != SQLITE_DONE) return fail();
    // Gives the rowid of the row just written: the new one for a NULL id, or the bound id for a
    // replacement.
    ids.push_back(sqlite3_last_insert_rowid(db_.get()));
    upsert_.Reset();
  }
  for (const std::int64_t id : removals) {
    remove_.Bind(1, id);
    if (remove_.Step() != SQLITE_DONE) return fail();
    remove_.Reset();
  }
  if (Execute(db_.get(), "COMMIT", error) != SQLITE_OK) {
    std::string ignored;
    Execute(db_.get(), "ROLLBACK", ignored);
    return false;
  }
  // Ids are given to the records only after COMMIT succeeded; on failure the records keep their
  // old ids.
  for (std::size_t i = 0; i < upserts.size(); ++i) upserts[i].id = ids[i];
  return true;
}

// Returns empty both for a missing key and for any error, so callers cannot tell the two apart.
std::string MusicIndex::Setting(const std::string& key) {
  Statement select(db_.get(), "SELECT value FROM settings WHERE key = ?1");
  if (!select.ok()) return "";
  select.Bind(1, std::string_view(key));
  return select.Step() == SQLITE_ROW ? select.Text(0) : "";
}

bool MusicIndex::SetSetting(const std::string& key, const std::string& value, std::string& error) {
  // ?2 appears twice, so one bound value serves both the insert and the update.
  Statement upsert(
      db_.get(), "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2");
  if (!upsert.ok()) {
    error = sqlite3_errmsg(db_.get());
    return false;
  }
  upsert.Bind(1, std::string_view(key));
  upsert.Bind(2, std::string_view(value));
  if (upsert.Step() != SQLITE_DONE) {
    error = sqlite3_errmsg(db_.get());
    return false;
  }
  return true;
}

}  // namespace catalog
