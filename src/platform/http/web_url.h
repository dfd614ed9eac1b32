// Web addresses, read with libcurl's URL parser.
//
// IsWebUrl: an absolute http or https URL (scheme in any letter case) with a host.
// ResolveUrlReference: `reference` read against `base` as a redirect is followed. A
//   reference with a scheme of its own comes back exactly as it is; a relative one (a
//   path, "//host/...", "?query", ...) takes what it lacks from `base`, its blanks and
//   bytes outside ASCII percent-encoded as curl does when it follows a redirect.
//   nullopt when `base` is no web URL or the reference cannot be read (a control byte).
#pragma once

#include <optional>
#include <string>

namespace vorel::platform {

bool IsWebUrl(const std::string& url);
std::optional<std::string> ResolveUrlReference(const std::string& base, const std::string& reference);

}  // namespace vorel::platform
