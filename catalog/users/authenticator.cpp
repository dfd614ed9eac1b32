/*
 * Decides whether Subsonic credentials match a stored user, either by a password sent plainly or
 * hex-encoded, or by an md5 token over the password and a salt. Check gets the user list through
 * Users, which keeps the last list read from the store under a mutex and reads it again only when
 * the store reports a change. Every password or token comparison goes through SameSecret, whose
 * time does not depend on where the texts differ.
 */
#include "catalog/users/authenticator.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace catalog {
namespace {

// Value of one hexadecimal digit in either case; -1 for any other character, which DecodePassword
// takes as malformed input.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Equal texts of equal length, compared in a time that does not tell where they differ.
bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ASCII-only lower-casing, so a token sent in upper-case hexadecimal still matches the lower-case
// output of Md5Hex.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

}  // namespace

std::string Authenticator::Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty string is returned when the digest cannot be computed.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half of the byte first, then the low half: the byte 0x3f gives '3' then 'f'.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::optional<std::string> Authenticator::DecodePassword(std::string_view p) {
  if (!p.starts_with("enc:")) return std::string(p);
  p.remove_prefix(4);
  // An odd count of digits cannot make whole bytes: "enc:414" gives nothing, while "enc:4142"
  // gives "AB" (4 * 16 + 1 = 65, then 66).
  if (p.size() % 2 != 0) return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < p.size(); i += 2) {
    const int high = HexDigit(p[i]);
    const int low = HexDigit(p[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
  }
  return decoded;
}

std::shared_ptr<const std::vector<User>> Authenticator::Users(std::string& error, bool& unreadable) {
  std::lock_guard lock(mutex_);
  // The first call always reads; later calls reuse the shared list until the store reports a
  // change, so callers holding an older list keep it intact.
  if (!users_ || store_.Changed()) {
    std::vector<std::string> names;
    auto users = store_.List(error, &names);
    // On a failed read the previous list stays cached, and the caller gets null with `error` set.
    if (!users) return nullptr;
    users_ = std::make_shared<const std::vector<User>>(std::move(*users));
    // `names` collects the users List could not give back, which sets the unreadable flag.
    unreadable_ = !names.empty();
  }
  unreadable = unreadable_;
  return users_;
}

AuthOutcome Authenticator::Check(const Credentials& credentials) {
  AuthOutcome outcome;
  bool unreadable = false;
  const auto users = Users(outcome.detail, unreadable);
  if (!users) {
    outcome.status = AuthStatus::kStoreFailed;
    return outcome;
  }
  // Users that exist but cannot be read keep this from being reported as "no users".
  if (users->empty() && !unreadable) {
    outcome.status = AuthStatus::kNoUsers;
    return outcome;
  }
  const bool hasToken = credentials.token && credentials.salt;
  if (!credentials.user || (!credentials.password && !hasToken)) {
    outcome.status = AuthStatus::kMissing;
    return outcome;
  }
  const auto user = std::find_if(users->begin(), users->end(),
                                 [&](const User& each) { return each.name == *credentials.user; });
  // An unknown name is checked against a password all the same, so that the time taken
  // does not tell which names exist.
  const bool known = user != users->end();
  // An unknown name is compared with the first user's password, or an empty one, and then made
  // wrong below.
  const std::string& expected = known            ? user->password
                                : users->empty() ? std::string()
                                                 : users->front().password;
  bool right = false;
  if (credentials.password) {
    const auto password = DecodePassword(*credentials.password);
    right = password && SameSecret(*password, expected);
  } else {
    // The token must equal md5(password + salt): for password "pw" and salt "ab", the md5 of
    // "pwab" in hexadecimal.
    right = SameSecret(Lower(*credentials.token), Md5Hex(expected + *credentials.salt));
  }
  // Applied after the comparison, so an unknown name costs the same work as a known one.
  right = right && known;
  outcome.status = right ? AuthStatus::kOk : AuthStatus::kWrong;
  if (right) {
    outcome.user = user->name;
    outcome.admin = user->admin;
  }
  return outcome;
}

}  // namespace catalog
