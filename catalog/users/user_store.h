// The users of the service, in tables of their own in the service's index file
// (`users`, and `user_schema` with their version), beside the files' tables and never
// touched when those are made again. Both the running service and the `user` command
// open the file: each write is one short transaction, and a connection waits (busy
// time-out) for the other's lock rather than fail. Passwords are stored sealed
// (password_box.h); a store hands out and takes plain passwords.
//
// A store is one SQLite connection: one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/index/sqlite_handle.h"
#include "catalog/users/password_box.h"

namespace catalog {

struct User {
  std::string name;
  std::string password;  // plain
  bool admin = false;
};

enum class UserError { kNone, kExists, kNotFound, kBadName, kBadPassword, kFailed };

struct UserOutcome {
  UserError error = UserError::kNone;
  std::string detail;  // what went wrong, for people
  bool ok() const { return error == UserError::kNone; }
};

class UserStore {
 public:
  // Opens (and makes, with its folder, when missing) the index file `indexFile` and the
  // users' tables in it, with `box` sealing the passwords. Nothing (and `error` set) when
  // the file is another program's database, or the users' tables are of a newer version.
  static std::optional<UserStore> Open(const std::string& indexFile, PasswordBox box, std::string& error);

  // Adds `name`; the first user of the store is its admin.
  UserOutcome Add(std::string_view name, std::string_view password);
  UserOutcome Remove(std::string_view name);
  UserOutcome SetPassword(std::string_view name, std::string_view password);

  // Every user, by name. A user whose password cannot be unsealed (another key file) is
  // left out, and `unreadable` (when given) names it.
  std::optional<std::vector<User>> List(std::string& error, std::vector<std::string>* unreadable = nullptr);

  // True when some connection has changed the file since the last call (the first call
  // says true): the caller's copy of the users is to be read again.
  bool Changed();

  // Names of 1 to 64 bytes of UTF-8 without control characters, blanks at either end,
  // nor any of "/\\:"; passwords of 1 to 256 bytes without control characters.
  static bool ValidName(std::string_view name);
  static bool ValidPassword(std::string_view password);

 private:
  UserStore(SqliteDb db, PasswordBox box) : db_(std::move(db)), box_(std::move(box)) {}
  UserOutcome Failed();

  SqliteDb db_;
  PasswordBox box_;
  std::optional<std::int64_t> seenVersion_;
  std::int64_t seenChanges_ = 0;
};

}  // namespace catalog
