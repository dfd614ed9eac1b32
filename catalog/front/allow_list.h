// Which client addresses may connect: a list of networks (CIDR). `--allow any` admits
// every address; without any `--allow`, a service that listens on loopback admits
// loopback only, and one that listens wider admits loopback and the private ranges
// (10/8, 172.16/12, 192.168/16, 169.254/16, fc00::/7, fe80::/10). IPv4 addresses that
// arrive mapped into IPv6 (::ffff:a.b.c.d) are judged as IPv4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog::front {

// A network: an address (IPv4 kept in its IPv6-mapped form) and a prefix length of 0-128.
struct Network {
  std::array<std::uint8_t, 16> address{};
  int prefixBits = 0;
  bool operator==(const Network&) const = default;
};

// "192.168.1.0/24", "10.0.0.7" (a /32), "fd00::/8", "::1"; nothing when malformed
// (bad address, prefix out of range, or host bits set below the prefix).
std::optional<Network> ParseNetwork(std::string_view text);

// An address in the mapped form that Network uses; nothing when it is not an address.
std::optional<std::array<std::uint8_t, 16>> ParseAddress(std::string_view text);

class AllowList {
 public:
  // From the --allow values ("any" or networks; already checked by ParseNetwork) and the
  // address the service listens on.
  static AllowList FromOptions(const std::vector<std::string>& allows, std::string_view listenAddress);

  bool Admits(const std::array<std::uint8_t, 16>& address) const;
  bool Admits(std::string_view address) const;

  // "any", or the networks, for the start-up line.
  std::string Describe() const;

 private:
  bool any_ = false;
  std::vector<Network> networks_;
};

}  // namespace catalog::front
