/*
 * Holds one process-wide trust rule behind ruleMutex: SetHostAuthority parses a host and port and
 * stores the rule together with its raw input for CurrentHostAuthoritySetting to hand on. The
 * lookups check SSL_CERT_FILE first on every call, so setting that variable overrides the rule
 * without removing it; hosts match with brackets stripped and ASCII case folded, ports exactly.
 */
#include "platform/base/host_authority.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "platform/base/ascii.h"

namespace vorel::platform {
namespace {

struct Rule {
  std::string host;
  int port = 443;
  std::string caFile;
};

std::mutex ruleMutex;
Rule rule;  // no caFile: no rule
// The input as given, kept even when it parsed to no rule, in which case its caFile is empty.
HostAuthoritySetting setting;

std::string_view Unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::optional<std::string> TrustFileFromEnvironment() {
  const char* file = std::getenv("SSL_CERT_FILE");
  if (!file || !*file) return std::nullopt;
  struct stat info {};
  if (::stat(file, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::string(file);
}

void SetHostAuthority(std::string_view hostAndPort, std::string caFile) {
  Rule next;
  next.caFile = std::move(caFile);
  std::string_view host = hostAndPort;
  const auto colon = hostAndPort.rfind(':');
  const auto bracket = hostAndPort.rfind(']');
  // A colon after the last ']' starts a port: "[::1]:8443" gives host "::1" and port 8443, while
  // "[::1]" has its colon inside the brackets and keeps 443.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string_view digits = hostAndPort.substr(colon + 1);
    int port = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Trailing text, a sign or an out-of-range number ("host:x", "host:0") leaves no rule; the
    // port is still stored, but an empty caFile never matches.
    if (status != std::errc() || end != digits.data() + digits.size() || port <= 0 || port > 65535) {
      next.caFile.clear();  // not a host and port: no rule
    }
    next.port = port;
    host = hostAndPort.substr(0, colon);
  }
  next.host = std::string(Unbracketed(host));
  if (next.host.empty()) next.caFile.clear();
  std::lock_guard lock(ruleMutex);
  setting = {std::string(hostAndPort), next.caFile.empty() ? std::string() : next.caFile};
  rule = std::move(next);
}

HostAuthoritySetting CurrentHostAuthoritySetting() {
  std::lock_guard lock(ruleMutex);
  return setting;
}

std::optional<std::string> HostAuthorityFile(std::string_view host, int port) {
  if (TrustFileFromEnvironment()) return std::nullopt;
  std::lock_guard lock(ruleMutex);
  if (rule.caFile.empty() || port != rule.port || !EqualsIgnoringAsciiCase(Unbracketed(host), rule.host))
    return std::nullopt;
  return rule.caFile;
}

bool HostAuthorityInForce() {
  if (TrustFileFromEnvironment()) return false;
  std::lock_guard lock(ruleMutex);
  return !rule.caFile.empty();
}

}  // namespace vorel::platform
