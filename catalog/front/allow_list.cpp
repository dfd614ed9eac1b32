/*
 * Decides which client addresses are admitted. Every address is held as 16 bytes, with IPv4 mapped
 * into ::ffff:0:0/96 so that one bitwise match covers both families. ParseNetwork checks CIDR
 * text, and FromOptions builds the list from the options. With no options the list defaults to
 * loopback, plus the private ranges when the listen address is outside loopback. Describe prints
 * the list back in the notation it was given in.
 */
#include "catalog/front/allow_list.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace catalog::front {
namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Compares whole bytes first, then masks the last partial byte. For example, /12 compares byte 0
// in full and then the top four bits of byte 1 (mask 0xF0). A prefix of 0 matches every address.
bool InNetwork(const std::array<std::uint8_t, 16>& address, const Network& network) {
  int bits = network.prefixBits;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xFF : 0xFF << (8 - bits));
    if ((address[i] & mask) != (network.address[i] & mask)) return false;
  }
  return true;
}

const char* const kLoopback[] = {"127.0.0.0/8", "::1/128"};
const char* const kPrivate[] = {"10.0.0.0/8",     "172.16.0.0/12", "192.168.0.0/16",
                                "169.254.0.0/16", "fc00::/7",      "fe80::/10"};

}  // namespace

std::optional<std::array<std::uint8_t, 16>> ParseAddress(std::string_view text) {
  const std::string copy(text);
  std::array<std::uint8_t, 16> address{};
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    std::memcpy(address.data(), kMappedPrefix.data(), kMappedPrefix.size());
    std::memcpy(address.data() + 12, &v4, 4);
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.data()) == 1) return address;
  return std::nullopt;
}

std::optional<Network> ParseNetwork(std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto address = ParseAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  int bits = v4 ? 32 : 128;
  if (slash != std::string_view::npos) {
    const std::string_view number = text.substr(slash + 1);
    const auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), bits);
    if (number.empty() || status != std::errc() || end != number.data() + number.size() || bits < 0 ||
        bits > (v4 ? 32 : 128)) {
      return std::nullopt;
    }
  }
  Network network{*address, v4 ? bits + 96 : bits};
  // Host bits below the prefix are a typing slip ("192.168.1.1/16"), not a network.
  Network masked = network;
  // Clears every bit from the prefix onward; any difference from the original means host bits were
  // set.
  for (int bit = network.prefixBits; bit < 128; ++bit) {
    masked.address[bit / 8] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
  }
  if (masked.address != network.address) return std::nullopt;
  return network;
}

// Entries that do not parse are skipped without notice, and "any" admits every address. A
// non-empty option list turns the defaults off even when none of its entries parsed.
AllowList AllowList::FromOptions(const std::vector<std::string>& allows, std::string_view listenAddress) {
  AllowList list;
  for (const std::string& allow : allows) {
    if (allow == "any") {
      list.any_ = true;
    } else if (const auto network = ParseNetwork(allow)) {
      list.networks_.push_back(*network);
    }
  }
  if (!allows.empty()) return list;
  // These constants always parse, so the optional is dereferenced directly.
  for (const char* network : kLoopback) list.networks_.push_back(*ParseNetwork(network));
  const auto listen = ParseAddress(listenAddress);
  if (!listen || !list.Admits(*listen)) {
    for (const char* network : kPrivate) list.networks_.push_back(*ParseNetwork(network));
  }
  return list;
}

bool AllowList::Admits(const std::array<std::uint8_t, 16>& address) const {
  if (any_) return true;
  for (const Network& network : networks_) {
    if (InNetwork(address, network)) return true;
  }
  return false;
}

bool AllowList::Admits(std::string_view address) const {
  const auto parsed = ParseAddress(address);
  return parsed && Admits(*parsed);
}

std::string AllowList::Describe() const {
  if (any_) return "any";
  std::string text;
  for (const Network& network : networks_) {
    // A network under the mapped prefix with at least 96 bits is shown as IPv4, with 96 taken off
    // its prefix length.
    const bool v4 = std::memcmp(network.address.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0 &&
                    network.prefixBits >= 96;
    char shown[INET6_ADDRSTRLEN] = {};
    if (v4) {
      inet_ntop(AF_INET, network.address.data() + 12, shown, sizeof shown);
    } else {
      inet_ntop(AF_INET6, network.address.data(), shown, sizeof shown);
    }
    if (!text.empty()) text += ", ";
    text += std::string(shown) + "/" + std::to_string(v4 ? network.prefixBits - 96 : network.prefixBits);
  }
  return text;
}

}  // namespace catalog::front
