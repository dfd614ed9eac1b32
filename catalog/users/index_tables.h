// Opening a set of tables of our own in the service's index file (the users', their
// data's), beside the files' tables and never touched when those are made again. Each set
// carries its version in a table of its own, so that each is made and moved on apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalog/index/sqlite_handle.h"

namespace catalog {

struct IndexTables {
  const char* schema;        // statements that make the tables when missing (IF NOT EXISTS)
  const char* versionTable;  // the table whose `version` column says what wrote them
  std::int64_t version;      // the version this program writes; a newer one is refused
  const char* what;          // what they hold, for messages ("users")
  // Statements that move tables of an older version on, one per version: upgrades[v - 1]
  // takes version v to v + 1 (version - 1 of them). Run before `schema`, in the same
  // transaction. None when the tables never changed.
  const char* const* upgrades = nullptr;
};

// Opens (and makes, with its folder, when missing) `indexFile` and `tables` in it: a
// connection that waits for another's lock rather than fail, in WAL mode. Tables of an
// older version are moved on to this one. Nothing (and `error` set) when the file is
// another program's database, or the tables are of a newer version.
std::optional<SqliteDb> OpenIndexTables(const std::string& indexFile, const IndexTables& tables,
                                        std::string& error);

// The first column of the first row of `sql`; nothing when it gives none.
std::optional<std::int64_t> QueryInt(sqlite3* db, const char* sql);

}  // namespace catalog
