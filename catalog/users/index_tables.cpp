/*
 * Opens the service's index file and brings one set of tables, described by IndexTables, up to
 * this program's version inside a single IMMEDIATE transaction. It refuses files of other
 * programs, records the version in the set's own table, runs the upgrades in order, makes any
 * missing tables, commits, and then switches the file to WAL. QueryInt serves the one-value
 * queries used along the way.
 */
#include "catalog/users/index_tables.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace catalog {
namespace {

constexpr std::int64_t kApplicationId = 0x566F526C;  // "VoRl", the index's own
constexpr int kBusyWaitMs = 10'000;

}  // namespace

std::optional<std::int64_t> QueryInt(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  // Nothing when the statement cannot be prepared or yields no row.
  if (!statement.ok() || statement.Step() != SQLITE_ROW) return std::nullopt;
  return statement.Int(0);
}

std::optional<SqliteDb> OpenIndexTables(const std::string& indexFile, const IndexTables& tables,
                                        std::string& error) {
  std::error_code ec;
  const auto folder = std::filesystem::path(indexFile).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  sqlite3* raw = nullptr;
  const int code =
      sqlite3_open_v2(indexFile.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Wrapped before the code is checked, since SQLite can hand back a connection even when opening
  // fails, and that connection must still be closed.
  SqliteDb db(raw);
  if (code != SQLITE_OK) {
    error = "cannot open the index " + indexFile + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code));
    return std::nullopt;
  }
  // Waits up to 10 s for another connection's lock instead of failing at once as busy.
  sqlite3_busy_timeout(db.get(), kBusyWaitMs);
  std::string ignored;
  // Rolls back only when a transaction is open, so a failure of BEGIN itself sends no ROLLBACK.
  const auto fail = [&](const std::string& what) {
    if (!sqlite3_get_autocommit(db.get())) Execute(db.get(), "ROLLBACK", ignored);
    error = "cannot use the index " + indexFile + ": " + what;
    return std::nullopt;
  };
  // IMMEDIATE: the check and the making are one, whoever else opens the file meanwhile.
  if (Execute(db.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return fail(error);
  const auto applicationId = QueryInt(db.get(), "PRAGMA application_id");
  const auto objects = QueryInt(db.get(), "SELECT count(*) FROM sqlite_schema");
  if (!applicationId || !objects) return fail(sqlite3_errmsg(db.get()));
  // A file is accepted when it carries the index's id, or when it carries no id and has no objects
  // yet, that is, when it is new.
  if (*applicationId != kApplicationId && !(*applicationId == 0 && *objects == 0)) {
    return fail("it was made by another program");
  }
  const std::string versionTable = tables.versionTable;
  // The version row is inserted only when the table is empty, so a new set starts at this
  // program's version and runs no upgrades.
  const std::string versionSql = "CREATE TABLE IF NOT EXISTS " + versionTable +
                                 "(version INTEGER NOT NULL);"
                                 "INSERT INTO " +
                                 versionTable + "(version) SELECT " + std::to_string(tables.version) +
                                 " WHERE NOT EXISTS (SELECT 1 FROM " + versionTable + ")";
  if (Execute(db.get(), "PRAGMA application_id = 1450136172", error) != SQLITE_OK ||
      Execute(db.get(), versionSql.c_str(), error) != SQLITE_OK) {
    return fail(error);
  }
  const auto version = QueryInt(db.get(), ("SELECT max(version) FROM " + versionTable).c_str());
  if (!version || *version > tables.version) {
    return fail(std::string("its ") + tables.what + " were written by a newer vorel-catalog");
  }
  if (*version < tables.version) {
    if (!tables.upgrades) return fail(std::string("its ") + tables.what + " are of an older version");
    // A stored version of 0 counts as 1. Example: stored 1 and program 3 run upgrades[0] and then
    // upgrades[1], and the row is set to 3.
    for (std::int64_t from = std::max<std::int64_t>(*version, 1); from < tables.version; ++from) {
      if (Execute(db.get(), tables.upgrades[from - 1], error) != SQLITE_OK) return fail(error);
    }
    const std::string bump = "UPDATE " + versionTable + " SET version = " + std::to_string(tables.version);
    if (Execute(db.get(), bump.c_str(), error) != SQLITE_OK) return fail(error);
  }
  // Runs after the upgrades, so IF NOT EXISTS only makes tables that neither the old version nor
  // the upgrades made.
  if (Execute(db.get(), tables.schema, error) != SQLITE_OK) return fail(error);
  if (Execute(db.get(), "COMMIT", error) != SQLITE_OK) return fail(error);
  // The service's index is in WAL mode: then readers and the writer do not block each other.
  Execute(db.get(), "PRAGMA journal_mode = WAL", ignored);
  return db;
}

}  // namespace catalog
