// Who a Subsonic request comes from. Accepts a user name `u` with either its password
// `p` (plain, or "enc:" and the password's bytes in hexadecimal) or a token `t` and salt
// `s`, where t = md5(password + s) in hexadecimal. The users are read from the store
// (user_store.h) and read again whenever the index file has changed, so that users added
// or removed by the `user` command count at once. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/users/user_store.h"

namespace catalog {

struct Credentials {
  std::optional<std::string> user;      // u
  std::optional<std::string> password;  // p
  std::optional<std::string> token;     // t
  std::optional<std::string> salt;      // s
};

enum class AuthStatus {
  kOk,
  kNoUsers,      // no user has been added yet
  kMissing,      // u, or both p and t+s, are missing
  kWrong,        // no such user, or a wrong password or token
  kStoreFailed,  // the users cannot be read
};

struct AuthOutcome {
  AuthStatus status = AuthStatus::kWrong;
  std::string user;  // when kOk
  bool admin = false;
  std::string detail;  // when kStoreFailed
};

class Authenticator {
 public:
  explicit Authenticator(UserStore store) : store_(std::move(store)) {}

  AuthOutcome Check(const Credentials& credentials);

  // md5(`text`) in lower-case hexadecimal.
  static std::string Md5Hex(std::string_view text);
  // The password that `p` stands for: "enc:" and hexadecimal decoded, else as it is;
  // nothing when the hexadecimal is malformed.
  static std::optional<std::string> DecodePassword(std::string_view p);

 private:
  // The users as last read, read again when the file changed.
  std::shared_ptr<const std::vector<User>> Users(std::string& error, bool& unreadable);

  std::mutex mutex_;
  UserStore store_;
  std::shared_ptr<const std::vector<User>> users_;
  bool unreadable_ = false;  // some user's password cannot be decrypted
};

}  // namespace catalog
