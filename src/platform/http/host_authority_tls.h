// The host authority (platform/base/host_authority.h) in curl's TLS: a function for
// CURLOPT_SSL_CTX_FUNCTION. For a connection to the authority's host and port (the URL
// curl is connecting to, redirects included) it has the server's certificate checked
// against the system's store first and, when that refuses it, against the authority's
// file, read at that moment. Other connections are left as curl set them up. Needs
// libcurl's OpenSSL backend.
#pragma once

#include <curl/curl.h>

namespace vorel::platform {

CURLcode TrustHostAuthority(CURL* easy, void* sslContext, void* unused);

}  // namespace vorel::platform
