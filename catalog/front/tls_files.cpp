#include "catalog/front/tls_files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace catalog {
namespace fs = std::filesystem;

namespace {

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(FILE* p) const { std::fclose(p); }
  void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter>;
using FilePtr = std::unique_ptr<FILE, Deleter>;

constexpr long kDay = 24L * 60 * 60;
constexpr long kCaLifetime = 3650 * kDay;
constexpr long kServerLifetime = 825 * kDay;

KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256")); }

KeyPtr ReadKey(const fs::path& file) {
  FilePtr in(std::fopen(file.c_str(), "rb"));
  if (!in) return nullptr;
  return KeyPtr(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr));
}

CertPtr ReadCert(const fs::path& file) {
  FilePtr in(std::fopen(file.c_str(), "rb"));
  if (!in) return nullptr;
  return CertPtr(PEM_read_X509(in.get(), nullptr, nullptr, nullptr));
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
template <typename WriteFn>
bool WriteAtomically(const fs::path& file, mode_t mode, WriteFn write) {
  const fs::path temporary = file.string() + ".tmp";
  {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    FilePtr out(::fdopen(fd, "wb"));
    if (!out) {
      ::close(fd);
      return false;
    }
    if (!write(out.get()) || std::fflush(out.get()) != 0) return false;
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  return !ec;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // positive
  BnPtr number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) != nullptr;
}

// The names a server certificate is made for: "DNS:..." and "IP:..." entries, each IP
// address in its binary form so that one address has one spelling.
using AltNames = std::set<std::pair<int, std::string>>;

AltNames WantedNames(const std::vector<std::string>& hostNames) {
  AltNames names;
  std::vector<std::string> all = {"localhost", "127.0.0.1", "::1"};
  all.insert(all.end(), hostNames.begin(), hostNames.end());
  for (const std::string& name : all) {
    unsigned char address[16];
    if (inet_pton(AF_INET, name.c_str(), address) == 1) {
      names.emplace(GEN_IPADD, std::string(reinterpret_cast<char*>(address), 4));
    } else if (inet_pton(AF_INET6, name.c_str(), address) == 1) {
      names.emplace(GEN_IPADD, std::string(reinterpret_cast<char*>(address), 16));
    } else {
      names.emplace(GEN_DNS, name);
    }
  }
  return names;
}

AltNames CertNames(X509* cert) {
  AltNames names;
  std::unique_ptr<GENERAL_NAMES, Deleter> list(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; list && i < sk_GENERAL_NAME_num(list.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(list.get(), i);
    if (name->type == GEN_DNS || name->type == GEN_IPADD) {
      const ASN1_STRING* value = name->type == GEN_DNS ? name->d.dNSName : name->d.iPAddress;
      names.emplace(name->type, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                            static_cast<std::size_t>(ASN1_STRING_length(value))));
    }
  }
  return names;
}

// The subjectAltName value for `names`, as OpenSSL's configuration reads it.
std::string AltNameValue(const AltNames& names) {
  std::string value;
  for (const auto& [type, bytes] : names) {
    if (!value.empty()) value += ',';
    if (type == GEN_DNS) {
      value += "DNS:" + bytes;
      continue;
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
    value += std::string("IP:") + text;
  }
  return value;
}

// A certificate for `key` named `commonName`, valid from now for `lifetime` seconds,
// signed by `issuerKey` (self-signed when `issuer` is null); a server certificate for
// the names `altNames`.
CertPtr NewCert(EVP_PKEY* key, const char* commonName, long lifetime, X509* issuer, EVP_PKEY* issuerKey,
                const std::string& altNames = "") {
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) return nullptr;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), lifetime);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("vorel-catalog"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (!issuer) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, altNames.c_str());
  }
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

bool WriteKey(const fs::path& file, EVP_PKEY* key) {
  return WriteAtomically(file, 0600, [key](FILE* out) {
    return PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

bool WriteCert(const fs::path& file, X509* cert) {
  return WriteAtomically(file, 0644, [cert](FILE* out) { return PEM_write_X509(out, cert) == 1; });
}

// True when `cert` belongs to `key` and stays valid for at least another day.
bool Usable(X509* cert, EVP_PKEY* key) {
  if (!cert || !key || X509_check_private_key(cert, key) != 1) return false;
  time_t tomorrow = time(nullptr) + kDay;
  return X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0 &&
         X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

}  // namespace

std::optional<TlsFiles> EnsureTlsFiles(const std::string& dir, const std::vector<std::string>& hostNames,
                                       std::string& error) {
  std::error_code ec;
  const bool existed = fs::exists(dir, ec);
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    error = "cannot make the TLS folder " + dir;
    return std::nullopt;
  }
  if (!existed) ::chmod(dir.c_str(), 0700);  // a folder that was there keeps its rights
  const fs::path folder = fs::absolute(dir, ec);
  TlsFiles files{(folder / "ca.pem").string(), (folder / "server.pem").string(),
                 (folder / "server-key.pem").string()};
  const fs::path caKeyFile = folder / "ca-key.pem";

  KeyPtr caKey = ReadKey(caKeyFile);
  CertPtr caCert = ReadCert(files.caFile);
  bool newAuthority = false;
  if (!Usable(caCert.get(), caKey.get())) {
    caKey = NewKey();
    caCert = caKey ? NewCert(caKey.get(), "vorel-catalog local authority", kCaLifetime, nullptr, caKey.get())
                   : nullptr;
    if (!caCert || !WriteKey(caKeyFile, caKey.get()) || !WriteCert(files.caFile, caCert.get())) {
      error = "cannot make the certificate authority in " + folder.string();
      return std::nullopt;
    }
    newAuthority = true;
  }

  KeyPtr serverKey = ReadKey(files.keyFile);
  CertPtr serverCert = ReadCert(files.certFile);
  const AltNames wanted = WantedNames(hostNames);
  const bool reusable = !newAuthority && Usable(serverCert.get(), serverKey.get()) &&
                        X509_verify(serverCert.get(), caKey.get()) == 1 &&
                        CertNames(serverCert.get()) == wanted;
  if (!reusable) {
    serverKey = NewKey();
    serverCert = serverKey ? NewCert(serverKey.get(), "localhost", kServerLifetime, caCert.get(), caKey.get(),
                                     AltNameValue(wanted))
                           : nullptr;
    if (!serverCert || !WriteKey(files.keyFile, serverKey.get()) ||
        !WriteCert(files.certFile, serverCert.get())) {
      error = "cannot make the server certificate in " + folder.string();
      return std::nullopt;
    }
  }
  return files;
}

}  // namespace catalog
