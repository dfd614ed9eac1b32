// The service's own certificate authority and server certificate, kept in a folder:
// ca.pem (the authority's certificate, for clients to trust), ca-key.pem, server.pem
// (for localhost, 127.0.0.1, ::1 and the host names asked for, signed by the authority)
// and server-key.pem. Made on first use and reused afterwards; a server certificate that
// is unreadable, near its end, not signed by the present authority or made for other
// names is made anew. The authority stays, so clients keep trusting the service.
//
// The authority is never replaced behind the user's back: when ca.pem or ca-key.pem is
// there but cannot be read, is damaged, has expired or does not match the other, the
// service refuses to start, naming the file and how to start over (move the folder
// aside). A new authority may vouch only for local names: X.509 name constraints permit
// loopback and private addresses, localhost and the names under .local, .lan,
// .home.arpa and .internal, and the host names given when it is made; a later host name
// outside them is refused, with the way to make a new authority.
//
// The folder must belong to the user and be private (0700); a new one is made so. Keys
// and certificates are written to a new temporary file (O_EXCL|O_NOFOLLOW), synced and
// renamed in; none is read through a link.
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
