/*
 * Keeps the service's user accounts in a table of the index file: each row holds a name, a sealed
 * password, an admin flag and a creation time. Names and passwords are checked before anything is
 * written. Passwords are sealed through the PasswordBox together with the name, and unsealed again
 * when the users are listed. Every write failure goes through Failed, which rolls back any open
 * transaction. Changed compares the database's data version and this connection's change total
 * with the values seen at its last call.
 */
#include "catalog/users/user_store.h"

#include <ctime>

#include "catalog/text/utf8.h"
#include "catalog/users/index_tables.h"

namespace catalog {
namespace {

constexpr IndexTables kUserTables{R"(
  CREATE TABLE IF NOT EXISTS users(
    name TEXT PRIMARY KEY,
    secret BLOB NOT NULL,
    admin INTEGER NOT NULL,
    created INTEGER NOT NULL);
)",
                                  "user_schema", 1, "users"};

// Only bytes below 0x20 and DEL count; bytes from 0x80 up pass, so multibyte UTF-8 text is not
// refused here.
bool HasControl(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

// Sizes are bytes, not characters; for example " bob" fails for its leading blank and "a:b" fails
// for its colon.
bool UserStore::ValidName(std::string_view name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !name.empty() && name.size() <= 64 && IsValidUtf8(name) && !HasControl(name) &&
         !blank(name.front()) && !blank(name.back()) && name.find_first_of("/\\:") == std::string_view::npos;
}

bool UserStore::ValidPassword(std::string_view password) {
  return !password.empty() && password.size() <= 256 && !HasControl(password);
}

std::optional<UserStore> UserStore::Open(const std::string& indexFile, PasswordBox box, std::string& error) {
  auto db = OpenIndexTables(indexFile, kUserTables, error);
  if (!db) return std::nullopt;
  return UserStore(std::move(*db), std::move(box));
}

// The message is taken before the rollback, which could replace it, and the rollback runs only
// when a transaction is open (autocommit off).
UserOutcome UserStore::Failed() {
  const std::string reason = sqlite3_errmsg(db_.get());
  std::string ignored;
  if (!sqlite3_get_autocommit(db_.get())) Execute(db_.get(), "ROLLBACK", ignored);
  return {UserError::kFailed, "the index cannot be written: " + reason};
}

UserOutcome UserStore::Add(std::string_view name, std::string_view password) {
  if (!ValidName(name)) {
    return {UserError::kBadName,
            "a name is 1 to 64 bytes of UTF-8, without control characters, \"/\", \"\\\", \":\" or blanks at "
            "either end"};
  }
  if (!ValidPassword(password)) {
    return {UserError::kBadPassword, "a password is 1 to 256 bytes, without control characters"};
  }
  const std::string sealed = box_.Seal(name, password);
  if (sealed.empty()) return {UserError::kFailed, "the password cannot be encrypted"};
  std::string error;
  // IMMEDIATE takes the write lock before the count, so two concurrent adds cannot both see zero
  // users and both become admin.
  if (Execute(db_.get(), "BEGIN IMMEDIATE", error) != SQLITE_OK) return Failed();
  const auto count = QueryInt(db_.get(), "SELECT count(*) FROM users");
  Statement insert(db_.get(),
                   "INSERT INTO users(name, secret, admin, created) VALUES(?1, ?2, ?3, ?4)"
                   " ON CONFLICT(name) DO NOTHING");
  if (!count || !insert.ok()) return Failed();
  insert.Bind(1, name);
  insert.BindBlob(2, sealed);
  // Only the first user added to an empty table becomes admin; the creation time is in seconds
  // from std::time.
  insert.Bind(3, std::int64_t{*count == 0 ? 1 : 0});
  insert.Bind(4, static_cast<std::int64_t>(std::time(nullptr)));
  if (insert.Step() != SQLITE_DONE) return Failed();
  const bool added = sqlite3_changes(db_.get()) == 1;
  if (Execute(db_.get(), "COMMIT", error) != SQLITE_OK) return Failed();
  // The transaction is committed even when nothing was inserted; only then is the existing name
  // reported.
  if (!added) return {UserError::kExists, "there is a user " + std::string(name) + " already"};
  return {};
}

UserOutcome UserStore::Remove(std::string_view name) {
  Statement remove(db_.get(), "DELETE FROM users WHERE name = ?1");
  if (!remove.ok()) return Failed();
  remove.Bind(1, name);
  if (remove.Step() != SQLITE_DONE) return Failed();
  if (sqlite3_changes(db_.get()) == 0) return {UserError::kNotFound, "there is no user " + std::string(name)};
  return {};
}

UserOutcome UserStore::SetPassword(std::string_view name, std::string_view password) {
  if (!ValidPassword(password)) {
    return {UserError::kBadPassword, "a password is 1 to 256 bytes, without control characters"};
  }
  const std::string sealed = box_.Seal(name, password);
  if (sealed.empty()) return {UserError::kFailed, "the password cannot be encrypted"};
  Statement update(db_.get(), "UPDATE users SET secret = ?2 WHERE name = ?1");
  if (!update.ok()) return Failed();
  update.Bind(1, name);
  update.BindBlob(2, sealed);
  if (update.Step() != SQLITE_DONE) return Failed();
  if (sqlite3_changes(db_.get()) == 0) return {UserError::kNotFound, "there is no user " + std::string(name)};
  return {};
}

std::optional<std::vector<User>> UserStore::List(std::string& error, std::vector<std::string>* unreadable) {
  Statement select(db_.get(), "SELECT name, secret, admin FROM users ORDER BY name");
  if (!select.ok()) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  std::vector<User> users;
  int step = SQLITE_ROW;
  while ((step = select.Step()) == SQLITE_ROW) {
    std::string name = select.Text(0);
    // A secret that cannot be unsealed skips that user, naming it in `unreadable` when given,
    // instead of failing the whole list.
    auto password = box_.Unseal(name, select.View(1));
    if (!password) {
      if (unreadable) unreadable->push_back(std::move(name));
      continue;
    }
    users.push_back({std::move(name), std::move(*password), select.Int(2) != 0});
  }
  // The loop also stops on an error step, which fails the whole call.
  if (step != SQLITE_DONE) {
    error = sqlite3_errmsg(db_.get());
    return std::nullopt;
  }
  return users;
}

bool UserStore::Changed() {
  const auto version = QueryInt(db_.get(), "PRAGMA data_version");
  // A connection's own commits do not change what it reports: writes through this
  // store count as changes too, since they went through Add, Remove or SetPassword.
  const auto changes = static_cast<std::int64_t>(sqlite3_total_changes64(db_.get()));
  // The first call, or a version that cannot be read, always counts as a change; a commit by
  // another connection moves data_version, and one by this store raises the change total.
  const bool changed = !seenVersion_ || !version || *version != *seenVersion_ || changes != seenChanges_;
  seenVersion_ = version;
  seenChanges_ = changes;
  return changed;
}

}  // namespace catalog
