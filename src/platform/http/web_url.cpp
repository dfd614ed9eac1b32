/*
 * Reads URLs with curl's CURLU parser. IsWeb, shared by both public functions, requires an http or
 * https scheme in any case and a non-empty host. ResolveUrlReference loads `base` into a handle
 * and returns a reference that has its own scheme untouched. Otherwise it sets the reference on
 * that same handle, so curl resolves it against `base`, and reads the whole URL back.
 */
#include "platform/http/web_url.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/http/curl_handles.h"

namespace vorel::platform {
namespace {

// Whether the reference starts with a scheme: a letter, then letters, digits, "+", "-"
// or "." up to a ":".
bool HasScheme(const std::string& reference) {
  // "mailto:x" has a scheme; "a/b:c" fails at the "/", "1x:y" at its first character, and ":x"
  // because the colon is first.
  const auto colon = reference.find(':');
  if (colon == std::string::npos || colon == 0 || !IsAsciiLetter(reference[0])) return false;
  return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool IsWeb(CURLU* url) {
  CurlText scheme, host;
  return curl_url_get(url, CURLUPART_SCHEME, scheme.out(), 0) == CURLUE_OK &&
         curl_url_get(url, CURLUPART_HOST, host.out(), 0) == CURLUE_OK && *host.get() &&
         (curl_strequal(scheme.get(), "http") || curl_strequal(scheme.get(), "https"));
}

}  // namespace

bool IsWebUrl(const std::string& url) {
  CurlUrl parsed(curl_url());
  return parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
         IsWeb(parsed.get());
}

std::optional<std::string> ResolveUrlReference(const std::string& base, const std::string& reference) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK || !IsWeb(url.get()))
    return std::nullopt;
  if (HasScheme(reference)) return reference;
  if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
      CURLUE_OK)
    return std::nullopt;
  CurlText resolved;
  if (curl_url_get(url.get(), CURLUPART_URL, resolved.out(), 0) != CURLUE_OK) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace vorel::platform
