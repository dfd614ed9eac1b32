/*
 * Thin owners over SQLite's C calls: a Statement is prepared once with the persistent flag, then
 * bound, stepped, read and reset for each reuse, and Execute runs row-less SQL, turning a failure
 * code into a message.
 */
#include "catalog/index/sqlite_handle.h"

namespace catalog {

Statement::Statement(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) == SQLITE_OK) {
    statement_.reset(statement);
  } else {
    // On failure the handle stays empty, so ok() is false; sqlite3_finalize accepts a null handle.
    sqlite3_finalize(statement);
  }
}

void Statement::Bind(int index, std::int64_t value) { sqlite3_bind_int64(get(), index, value); }

void Statement::Bind(int index, std::string_view text) {
  // SQLITE_STATIC makes SQLite keep the pointer rather than a copy, so the bound bytes must
  // outlive every Step until Reset or a new bind.
  sqlite3_bind_text64(get(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::BindBlob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(get(), index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

int Statement::Step() { return sqlite3_step(get()); }

void Statement::Reset() {
  sqlite3_reset(get());
  // Clearing the bindings drops the borrowed pointers, so a later use cannot read freed text
  // through a stale binding.
  sqlite3_clear_bindings(get());
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(get(), column); }

std::string Statement::Text(int column) const { return std::string(View(column)); }

std::string_view Statement::View(int column) const {
  // Asking for the blob before its size returns TEXT as raw bytes without conversion; a NULL
  // column gives a null pointer and so an empty view.
  const void* bytes = sqlite3_column_blob(get(), column);
  const int size = sqlite3_column_bytes(get(), column);
  return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string_view();
}

int Execute(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    // Without a message, SQLite's generic text for the code is used.
    error = message ? message : sqlite3_errstr(code);
  }
  sqlite3_free(message);
  return code;
}

}  // namespace catalog
