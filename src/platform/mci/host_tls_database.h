// The host authority (platform/base/host_authority.h) for GStreamer's HTTPS source: a
// TLS database that checks a server's chain as the system's database does and, for the
// authority's host and port alone, also accepts a chain that the authority's certificate
// file (read at that moment) verifies. Other hosts, redirects included, meet the system's
// database alone.
//
// libsoup 2 names the peer by its host alone (port 0). The database then takes the port of
// the address its source opened (`sourceUri`), when the peer is that address's host.
#pragma once

#include <gio/gio.h>

#include <string>

namespace vorel::platform {

// A new reference (release with g_object_unref), or null when TLS has no backend.
GTlsDatabase* NewHostTlsDatabase(const std::string& sourceUri);

}  // namespace vorel::platform
