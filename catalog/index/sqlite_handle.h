// Owners of SQLite's handles: a connection and a prepared statement, each closed once.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace catalog {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// A prepared statement: bind, step, read columns, reset for the next use.
class Statement {
 public:
  Statement() = default;
  // Prepares `sql` on `db`; `ok()` tells whether it worked.
  Statement(sqlite3* db, std::string_view sql);

  bool ok() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_.get(); }

  void Bind(int index, std::int64_t value);
  void Bind(int index, std::string_view text);  // as TEXT
  void BindBlob(int index, std::string_view bytes);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  void Reset();

  std::int64_t Int(int column) const;
  std::string Text(int column) const;       // TEXT or BLOB bytes
  std::string_view View(int column) const;  // the same, valid until the next Step or Reset

 private:
  std::unique_ptr<sqlite3_stmt, SqliteCloser> statement_;
};

// Runs statements that return no rows; SQLITE_OK or an error code (and `error` set).
int Execute(sqlite3* db, const char* sql, std::string& error);

}  // namespace catalog
