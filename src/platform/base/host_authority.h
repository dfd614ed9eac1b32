// Which certificate authorities an HTTPS connection trusts, for the HTTP client and the
// media service alike.
//
// TrustFileFromEnvironment: SSL_CERT_FILE when it names a regular file. Such a file is
//   trusted for every host instead of the system's store, and nothing else is.
// The host authority: one host (and port) for which start-up names one more authority,
//   beside the system's store: the local search service's, for the program's built-in
//   search host. Its certificate file is read when a certificate is checked, since the
//   service may write it only after the program has started. Every other host is checked
//   against the system's store alone, and with SSL_CERT_FILE set the rule does not apply.
//   Process-wide: one rule, behind a mutex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorel::platform {

std::optional<std::string> TrustFileFromEnvironment();

// `hostAndPort`: "host", "host:port" or "[v6 address]:port"; without a port, 443. An
// empty `caFile` removes the rule.
void SetHostAuthority(std::string_view hostAndPort, std::string caFile);

// The authority's certificate file when the rule applies to `host`:`port` (the host's
// letter case aside) and SSL_CERT_FILE is not set; otherwise nothing.
std::optional<std::string> HostAuthorityFile(std::string_view host, int port);

// Whether a rule is in force (and SSL_CERT_FILE is not set).
bool HostAuthorityInForce();

// What SetHostAuthority was last given, to hand the rule on to another copy of this layer
// (the program's engine module, platform/engine).
struct HostAuthoritySetting {
  std::string hostAndPort;
  std::string caFile;
};
HostAuthoritySetting CurrentHostAuthoritySetting();

}  // namespace vorel::platform
