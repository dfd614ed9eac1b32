// Passwords kept encrypted at rest. Subsonic's token login needs each password itself on
// the server, so a password cannot be kept as a one-way hash: it is sealed with
// AES-256-GCM under a key of the service's own (a file of 32 random bytes, readable by
// its owner only), with the user's name as associated data, so that a sealed password
// copied onto another user's row does not open.
//
// A sealed password: a format byte (1), a 12-byte nonce, the cipher text, a 16-byte tag.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace catalog {

class PasswordBox {
 public:
  static constexpr std::size_t kKeyBytes = 32;

  // The key of `keyFile`, made (32 random bytes, mode 0600) when missing; two programs
  // making it at once agree on one. Nothing (and `error` set) when it cannot be read or
  // made, is not 32 bytes, or can be read by others than its owner.
  static std::optional<PasswordBox> Open(const std::string& keyFile, std::string& error);

  // `password` sealed for `name`; empty on a failure of the cipher (never expected).
  std::string Seal(std::string_view name, std::string_view password) const;
  // The password that `sealed` holds for `name`; nothing when it is not one sealed by
  // this key for this name.
  std::optional<std::string> Unseal(std::string_view name, std::string_view sealed) const;

 private:
  explicit PasswordBox(const std::array<unsigned char, kKeyBytes>& key) : key_(key) {}
  std::array<unsigned char, kKeyBytes> key_;
};

}  // namespace catalog
