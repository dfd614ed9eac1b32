// Trust without setup: the program's built-in search host is the local search service,
// whose own certificate authority the service keeps in
// $XDG_STATE_HOME/vorel-catalog/ca.pem (else ~/.local/state/vorel-catalog/ca.pem).
// TrustLocalServiceFor makes that authority trusted for `searchHost` alone, beside the
// system's store, for searches, plays and downloads alike; SSL_CERT_FILE, when set, still
// decides alone.
#pragma once

#include <string>

namespace vorel {

std::string LocalServiceAuthorityFile();
void TrustLocalServiceFor(const std::string& searchHost);

}  // namespace vorel
