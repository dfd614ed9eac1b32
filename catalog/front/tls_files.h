// The service's own certificate authority and server certificate, kept in a folder:
// ca.pem (the authority's certificate, for clients to trust), ca-key.pem, server.pem
// (for localhost, 127.0.0.1, ::1 and the host names asked for, signed by the authority)
// and server-key.pem. Made on first use and reused afterwards; a server certificate that
// is unreadable, near its end, not signed by the present authority or made for other
// names is made anew. The authority stays, so clients keep trusting the service.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace catalog {

struct TlsFiles {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};

// Nothing (and `error` set) when the folder or the files cannot be made.
// `hostNames` are DNS names or IP addresses.
std::optional<TlsFiles> EnsureTlsFiles(const std::string& dir, const std::vector<std::string>& hostNames,
                                       std::string& error);

}  // namespace catalog
