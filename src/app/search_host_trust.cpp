/*
 * Builds the path of the local service's authority file under the XDG state folder and registers
 * that file for one host.
 */
#include "app/search_host_trust.h"

#include "platform/base/host_authority.h"
#include "platform/base/user_dirs.h"

namespace vorel {

std::string LocalServiceAuthorityFile() {
  return platform::XdgBaseDir("XDG_STATE_HOME", ".local/state") + "/vorel-catalog/ca.pem";
}

void TrustLocalServiceFor(const std::string& searchHost) {
  platform::SetHostAuthority(searchHost, LocalServiceAuthorityFile());
}

}  // namespace vorel
