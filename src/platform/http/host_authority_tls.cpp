/*
 * Gives a connection to the host authority's host and port a second way to trust the server's
 * certificate. TrustHostAuthority runs on curl's SSL_CTX before each handshake: it finds the host
 * and port from the effective URL, asks HostAuthorityFile for that target's file, and stores a
 * heap copy of the file path in the context's ex-data slot, freed with the context. The same
 * pointer goes to VerifyWithHostAuthority, which tries the context's own store first and, only
 * when that refuses, a store built from the file alone. When no target or file is found, the
 * context stays exactly as curl made it.
 */
#include "platform/http/host_authority_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/host_authority.h"
#include "platform/http/curl_handles.h"

namespace vorel::platform {
namespace {

struct X509StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct X509StoreCtxFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

// The authority's file travels with the connection's SSL_CTX, which frees it.
void FreeAuthorityFile(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
  // Takes the string so it is deleted when the SSL_CTX frees its ex data; a slot that was never
  // set arrives as null and deletes nothing.
  std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
}

int AuthorityFileIndex() {
  // Allocated once per process on the first call; the registered free function lets every SSL_CTX
  // holding a value in this slot release it.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeAuthorityFile);
  return index;
}

// The host and port of the URL that `easy` is connecting to.
std::optional<std::pair<std::string, int>> ConnectingTo(CURL* easy) {
  const char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return std::nullopt;
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return std::nullopt;
  CurlText host;
  CurlText port;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, host.out(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_PORT, port.out(), CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  return std::make_pair(std::string(host.get()), std::atoi(port.get()));
}

// The chain that `checked` holds, verified against the authority's file alone.
bool VerifiedByAuthority(X509_STORE_CTX* checked, const std::string& caFile) {
  std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree> context(X509_STORE_CTX_new());
  // A new store holding only the authority's certificates, read from the file at each
  // verification, so an edit to the file counts from the next handshake.
  if (!store || !context || X509_STORE_load_file(store.get(), caFile.c_str()) != 1) return false;
  if (X509_STORE_CTX_init(context.get(), store.get(), X509_STORE_CTX_get0_cert(checked),
                          X509_STORE_CTX_get0_untrusted(checked)) != 1) {
    return false;
  }
  // Copies the first context's verification parameters, so the second check runs under the same
  // rules as the first.
  X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(context.get()), X509_STORE_CTX_get0_param(checked));
  return X509_verify_cert(context.get()) == 1;
}

int VerifyWithHostAuthority(X509_STORE_CTX* checked, void* data) {
  // A chain the system store accepts never causes the authority's file to be read.
  if (X509_verify_cert(checked) == 1) return 1;  // the system's store
  const auto* caFile = static_cast<const std::string*>(data);
  if (!caFile || !VerifiedByAuthority(checked, *caFile)) return 0;
  // The failed first verification left its error on `checked`; without this reset the connection
  // would report that error despite the return of 1.
  X509_STORE_CTX_set_error(checked, X509_V_OK);  // what the connection reports as the result
  return 1;
}

}  // namespace

CURLcode TrustHostAuthority(CURL* easy, void* sslContext, void*) {
  const auto target = ConnectingTo(easy);
  if (!target) return CURLE_OK;
  const auto caFile = HostAuthorityFile(target->first, target->second);
  if (!caFile) return CURLE_OK;
  auto* context = static_cast<SSL_CTX*>(sslContext);
  auto owned = std::make_unique<std::string>(*caFile);
  if (SSL_CTX_set_ex_data(context, AuthorityFileIndex(), owned.get()) != 1) return CURLE_OK;
  // Released only once the ex-data slot holds the string, so the SSL_CTX frees it exactly once;
  // when setting the slot fails, `owned` frees it and no callback is installed.
  SSL_CTX_set_cert_verify_callback(context, VerifyWithHostAuthority, owned.release());
  return CURLE_OK;
}

}  // namespace vorel::platform
