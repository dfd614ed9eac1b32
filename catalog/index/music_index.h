// The index of the music folders, in one SQLite file: every file found, with the size
// and modification time that tell whether it changed and what reading it gave (tags,
// sound, folded names, or why it was skipped), so that a later start reads again only
// what changed. Only this layer speaks SQL.
//
// A lock file beside it (FILE.lock) is held while it is open: a second service on the
// same index fails to open it. Other programs (the `user` command) may read and write
// tables of their own in the same file meanwhile: SQLite's locks keep them apart, and a
// write waits for theirs. Writes go in transactions (write-ahead log), so a crash leaves
// the last committed state. Not thread-safe: one thread owns a MusicIndex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/index/file_record.h"
#include "catalog/index/sqlite_handle.h"
#include "platform/base/unique_fd.h"

namespace catalog {

class MusicIndex {
 public:
  struct OpenResult;

  // Opens `file`, or makes it (and its folder) when missing. A file that is not an SQLite
  // database, fails SQLite's consistency check, or was made by another program is renamed
  // to FILE.damaged-YYYYMMDD-HHMMSS and a new index is made in its place; `notice` says
  // so. One whose files tables are of another version of this program has those tables
  // made again, empty, and keeps every other table (the users). Fails (with `error`) when the file
  // cannot be made or is in use by another service.
  static OpenResult Open(const std::string& file);

  MusicIndex(MusicIndex&&) = default;
  MusicIndex& operator=(MusicIndex&&) = default;

  // The id of the music folder at `path` (absolute), added when new.
  std::optional<std::int64_t> RootId(const std::string& path, std::string& error);

  // The id of the music folder at `path` when the index knows it; nothing when it does not
  // (or cannot be read).
  std::optional<std::int64_t> KnownRootId(const std::string& path);

  // Forgets every music folder not in `keep`, with its files.
  bool KeepOnlyRoots(const std::vector<std::int64_t>& keep, std::string& error);

  // Every file of the index. Rows whose path is not a clean path under their music folder
  // (IsCleanRelativePath), or whose folder the index does not know, are never loaded:
  // they are removed, and `dropped` (when given) counts them.
  std::optional<std::vector<FileRecord>> LoadFiles(std::string& error, std::size_t* dropped = nullptr);

  // In one transaction: writes `upserts` (a record without an id is added and given its
  // row id; one with an id replaces the row of that id) and removes the files whose ids
  // are in `removals`. The records get their ids only once the transaction is committed;
  // when it fails, nothing of them changes.
  bool Apply(std::vector<FileRecord>& upserts, const std::vector<std::int64_t>& removals, std::string& error);

  // A value kept beside the files (such as the version of the folding that the folded
  // names were made with); empty when unset.
  std::string Setting(const std::string& key);
  bool SetSetting(const std::string& key, const std::string& value, std::string& error);

  const std::string& file() const { return file_; }

 private:
  MusicIndex(std::string file, SqliteDb db, vorel::platform::UniqueFd lock)
      : file_(std::move(file)), lock_(std::move(lock)), db_(std::move(db)) {}
  bool Prepare(std::string& error);

  std::string file_;
  vorel::platform::UniqueFd lock_;  // released after the database is closed
  SqliteDb db_;
  Statement upsert_;
  Statement remove_;
};

struct MusicIndex::OpenResult {
  std::optional<MusicIndex> index;
  std::string notice;  // set when an unusable file was moved aside
  std::string error;   // set when `index` is empty
};

}  // namespace catalog
