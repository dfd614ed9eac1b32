/*
 * Writes an HTTP answer's head straight into a string, without building a Beast message. The
 * status line takes its reason phrase from Beast's status table, the router's fields pass through
 * a case-insensitive filter that drops duplicates, and numbers are written with to_chars.
 */
#include "catalog/front/answer_head.h"

#include <boost/beast/http/status.hpp>
#include <charconv>
#include <ostream>  // before Beast's status names, which use it without including it
#include <string_view>

namespace catalog::front {
namespace {

// Compares header names with ASCII case folding only, so "content-length" matches
// "Content-Length"; names of different lengths fail at once.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void AppendNumber(std::string& out, std::uint64_t number) {
  // 24 chars hold the 20 decimal digits of the largest uint64_t, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

}  // namespace

void AppendAnswerHead(std::string& out, unsigned version, int status,
                      const std::vector<std::pair<std::string, std::string>>& headers, bool keepAlive,
                      std::optional<std::uint64_t> contentLength) {
  out += "HTTP/";
  // The version is major times ten plus minor: 11 becomes "1", ".", "1", giving "HTTP/1.1".
  AppendNumber(out, version / 10);
  out += '.';
  AppendNumber(out, version % 10);
  out += ' ';
  AppendNumber(out, static_cast<std::uint64_t>(status));
  out += ' ';
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::string& name = headers[i].first;
    if (SameName(name, "Connection") || SameName(name, "Content-Length")) continue;
    // Each field scans the fields after it, so [("X","a"),("x","b")] writes only "x: b".
    bool later = false;
    for (std::size_t j = i + 1; j < headers.size() && !later; ++j) later = SameName(name, headers[j].first);
    if (later) continue;
    out += name;
    out += ": ";
    out += TrimBlanks(headers[i].second);
    out += "\r\n";
  }
  // HTTP/1.0 closes by default, so keep-alive must be announced; HTTP/1.1 keeps alive by default,
  // so a close must be announced; otherwise no Connection field is written.
  if (version < 11 && keepAlive) out += "Connection: keep-alive\r\n";
  if (version >= 11 && !keepAlive) out += "Connection: close\r\n";
  if (contentLength) {
    out += "Content-Length: ";
    AppendNumber(out, *contentLength);
    out += "\r\n";
  }
  out += "\r\n";
}

}  // namespace catalog::front
