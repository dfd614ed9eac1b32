/*
 * Decodes and encodes percent escapes. ParseQuery splits a raw query at "&", runs each key and
 * value through PercentDecode and rejects the whole query on one bad escape or invalid UTF-8.
 * QueryValue looks names up in the resulting pairs, and PercentEncodePath escapes link paths byte
 * by byte.
 */
#include "catalog/routes/url_codec.h"

#include <cstdint>

#include "catalog/text/utf8.h"

namespace catalog {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnreservedOrSlash(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" at the end, or a lone "%", counts as malformed.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%E7" gives 14 × 16 + 7 = 231, byte 0xE7; the bytes are not checked here, which is why
      // ParseQuery validates its results as UTF-8.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size() * 3);
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreservedOrSlash(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble first, upper case: byte 0xE7 becomes "%E7"; the reserve above covers the worst
      // case where every byte is escaped.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::optional<QueryPairs> ParseQuery(std::string_view query) {
  QueryPairs pairs;
  std::size_t start = 0;
  // Using <= lets an empty query or a trailing "&" produce one last empty piece, which is skipped:
  // "a=1&" yields just ("a", "1").
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c"; "+" becomes a blank in
    // keys as well as values.
    const std::size_t equals = piece.find('=');
    auto key = PercentDecode(piece.substr(0, equals), true);
    auto value =
        PercentDecode(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1), true);
    if (!key || !value || !IsValidUtf8(*key) || !IsValidUtf8(*value)) return std::nullopt;
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

std::optional<std::string> QueryValue(const QueryPairs& pairs, std::string_view key) {
  for (const auto& [name, value] : pairs) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace catalog
