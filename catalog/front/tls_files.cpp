/*
 * Keeps a local certificate authority and a server certificate it signs in a private state folder,
 * for the service's TLS. EnsureTlsFiles first checks or makes the folder. It then loads the
 * authority's key and certificate, or makes both when neither file exists, and refuses damaged,
 * mismatched or expiring ones. The server pair is reused only when the authority is not new, the
 * pair matches and lasts past tomorrow, it verifies under the authority's key and it carries
 * exactly the wanted names; otherwise every wanted name is probed against the authority's name
 * constraints, and a new pair is signed and written. Files are read through ReadSmallFile and
 * written through WriteAtomically.
 */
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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "platform/base/unique_fd.h"

namespace catalog {
namespace fs = std::filesystem;

namespace {

// One deleter type for the OpenSSL and stdio handles here; overloading on the pointee picks the
// matching free call for each smart pointer alias below.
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

// Lifetimes are in seconds, as X509_gmtime_adj takes them: 3650 days is 315,360,000 seconds, and
// 825 days is 71,280,000.
constexpr long kDay = 24L * 60 * 60;
constexpr long kCaLifetime = 3650 * kDay;
constexpr long kServerLifetime = 825 * kDay;

// Authority, server and probe keys are all EC keys on P-256; on failure this is null, which each
// caller checks before use.
KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256")); }

// The bytes of a small file that is not a link; nothing (and `reason` set) when it
// cannot be read.
std::optional<std::string> ReadSmallFile(const fs::path& file, std::string& reason) {
  // O_NOFOLLOW makes open fail when the last path component is a symlink, so a link placed where a
  // key belongs is not read.
  vorel::platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // The cap is checked after appending, so at most one 4096-byte buffer past a million bytes is
    // held before giving up.
    if (bytes.size() > 1'000'000) {
      reason = "it is far too large";
      return std::nullopt;
    }
  }
}

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The memory BIO reads `bytes` in place, so the string must outlive the BIO; each caller keeps
// both in one scope.
BioPtr MemoryOf(const std::string& bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), BIO_free);
}

// An unreadable file or non-PEM content yields null, and the reason is dropped: EnsureTlsFiles
// then makes the server pair anew.
KeyPtr ReadKey(const fs::path& file) {
  std::string reason;
  const auto bytes = ReadSmallFile(file, reason);
  if (!bytes) return nullptr;
  BioPtr in = MemoryOf(*bytes);
  return KeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertPtr ReadCert(const fs::path& file) {
  std::string reason;
  const auto bytes = ReadSmallFile(file, reason);
  if (!bytes) return nullptr;
  BioPtr in = MemoryOf(*bytes);
  return CertPtr(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Writes through a new temporary file that is synced and renamed in, so that a reader or
// a crash never leaves half a file, and no link planted in the folder is followed.
template <typename WriteFn>
bool WriteAtomically(const fs::path& file, mode_t mode, WriteFn write) {
  // The temporary file sits beside the target, so rename stays within one filesystem and swaps the
  // file in one step.
  const fs::path temporary = file.string() + ".tmp";
  ::unlink(temporary.c_str());  // left by an earlier start that stopped half way
  {
    // O_EXCL with O_NOFOLLOW fails if anything, a link included, reappears at the temporary name
    // after the unlink, instead of writing through it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // Once fdopen succeeds, closing the FILE closes fd; only when fdopen fails must fd be closed
    // by hand.
    FilePtr out(::fdopen(fd, "wb"));
    if (!out) {
      ::close(fd);
      return false;
    }
    // fflush moves stdio's buffer into the kernel before fsync pushes it to disk; otherwise the
    // PEM's tail could stay unsynced.
    if (!write(out.get()) || std::fflush(out.get()) != 0 || ::fsync(fd) != 0) {
      out.reset();
      ::unlink(temporary.c_str());
      return false;
    }
  }
  // rename replaces an existing file atomically, so readers see the old contents or the new, never
  // a mix.
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; without it a crash could leave the old
  // name in place.
  const vorel::platform::UniqueFd folder(
      ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && ::fsync(folder.get()) == 0;
}

// `issuer` is where the authorityKeyIdentifier is taken from (the certificate itself when
// self-signed); `value` uses OpenSSL's configuration syntax.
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
  // With the top bit clear, the DER integer needs no leading zero byte, so the serial stays within
  // 16 octets.
  bytes[0] &= 0x7F;  // positive
  BnPtr number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) != nullptr;
}

// The names a server certificate is made for: "DNS:..." and "IP:..." entries, each IP
// address in its binary form so that one address has one spelling.
using AltNames = std::set<std::pair<int, std::string>>;

// The three loopback names always come first; the set removes duplicates, so "::1" given again, or
// written "0:0:0:0:0:0:0:1", stays one entry.
AltNames WantedNames(const std::vector<std::string>& hostNames) {
  AltNames names;
  std::vector<std::string> all = {"localhost", "127.0.0.1", "::1"};
  all.insert(all.end(), hostNames.begin(), hostNames.end());
  for (const std::string& name : all) {
    unsigned char address[16];
    // Addresses are kept as 4 or 16 raw bytes, the form CertNames reads back, so the two sets
    // compare byte for byte.
    if (inet_pton(AF_INET, name.c_str(), address) == 1) {
      names.emplace(GEN_IPADD, std::string(reinterpret_cast<char*>(address), 4));
    } else if (inet_pton(AF_INET6, name.c_str(), address) == 1) {
      names.emplace(GEN_IPADD, std::string(reinterpret_cast<char*>(address), 16));
    } else {
      // Anything that parses as neither address is a DNS name kept as written, case included:
      // "LocalHost" and "localhost" are two entries.
      names.emplace(GEN_DNS, name);
    }
  }
  return names;
}

// A certificate without subjectAltName gives an empty set, which never equals the wanted set,
// since that one always holds localhost.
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
                const std::string& names) {
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) return nullptr;
  // notBefore is a day back, so a client whose clock runs somewhat behind still accepts a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), lifetime);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("vorel-catalog"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // With no issuer the certificate signs itself: its own subject becomes the issuer name and the
  // extension context points at itself.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The subject key identifier goes first, so keyid:always can find one on `signer`, which for a
  // self-signed certificate is this same certificate.
  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (!issuer) {
    // pathlen:0 lets the authority sign only end-entity certificates; here `names` is a
    // nameConstraints value, not alt names.
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    ok = ok && AddExtension(cert.get(), signer, NID_name_constraints, names.c_str());
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, names.c_str());
  }
  // Signing comes last, after every field, because any later change would break the signature; a
  // failed step returns null, never a half-built certificate.
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

// Keys are written unencrypted and readable only by their owner (0600); certificates are written
// 0644.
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
  // The end must lie past now plus a day: one ending in twelve hours fails, one ending in thirty
  // passes; notBefore must already have passed.
  time_t tomorrow = time(nullptr) + kDay;
  return X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0 &&
         X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

// What a new authority may vouch for: loopback and private addresses, local-only names,
// and the host names given when it is made (as a nameConstraints value).
std::string LocalConstraints(const std::vector<std::string>& hostNames) {
  // Starts from "critical" and appends comma-separated permitted subtrees, the IP ones as
  // address/mask.
  std::string value = "critical";
  for (const char* network :
       {"127.0.0.0/255.0.0.0", "10.0.0.0/255.0.0.0", "172.16.0.0/255.240.0.0", "192.168.0.0/255.255.0.0",
        "169.254.0.0/255.255.0.0", "::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
        "fc00::/fe00::", "fe80::/ffc0::"}) {
    value += std::string(",permitted;IP:") + network;
  }
  for (const char* name : {"localhost", "local", "lan", "home.arpa", "internal"}) {
    value += std::string(",permitted;DNS:") + name;
  }
  for (const std::string& name : hostNames) {
    unsigned char address[16];
    if (inet_pton(AF_INET, name.c_str(), address) == 1) {
      value += ",permitted;IP:" + name + "/255.255.255.255";
    } else if (inet_pton(AF_INET6, name.c_str(), address) == 1) {
      value += ",permitted;IP:" + name + "/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
    } else {
      value += ",permitted;DNS:" + name;
    }
  }
  return value;
}

// True when the authority may vouch for `names` (a certificate for them, signed by it,
// does not break its name constraints).
bool Permitted(X509* caCert, EVP_PKEY* caKey, const AltNames& names) {
  // The check is left to OpenSSL: a throwaway key and a one-day certificate for `names` are signed
  // by the authority and verified against a store that holds only the authority.
  KeyPtr key = NewKey();
  CertPtr cert = key ? NewCert(key.get(), "probe", kDay, caCert, caKey, AltNameValue(names)) : nullptr;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          X509_STORE_CTX_free);
  if (!cert || !store || !context || X509_STORE_add_cert(store.get(), caCert) != 1 ||
      X509_STORE_CTX_init(context.get(), store.get(), cert.get(), nullptr) != 1) {
    return true;  // cannot tell: the client will
  }
  // Only the recorded error code is read: any failure other than a name-constraint violation still
  // counts as permitted.
  X509_verify_cert(context.get());
  const int verdict = X509_STORE_CTX_get_error(context.get());
  return verdict != X509_V_ERR_PERMITTED_VIOLATION && verdict != X509_V_ERR_EXCLUDED_VIOLATION;
}

// "the folder D aside": the way to start over with a new authority.
std::string StartOver(const fs::path& folder) {
  // The advice appended to each refusal that needs a new authority, naming the folder and the
  // ca.pem to hand out again.
  return "To start over with a new certificate authority, move the folder " + folder.string() +
         " aside and start vorel-catalog again; every client must then be given the new " +
         (folder / "ca.pem").string() + ".";
}

// The state folder, made private when new; an existing one must be the user's own and
// private, since it holds the authority's key.
bool PrepareFolder(const std::string& dir, fs::path& folder, std::string& error) {
  std::error_code ec;
  struct stat info {};
  // Only when stat fails is anything made: the parents first (errors ignored, since mkdir reports
  // them next), then the folder itself with mode 0700.
  if (::stat(dir.c_str(), &info) != 0) {
    fs::create_directories(fs::path(dir).parent_path().empty() ? "." : fs::path(dir).parent_path(), ec);
    // EEXIST is tolerated, so a folder made by someone else in between still reaches the second
    // stat.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the state folder " + dir + ": " + std::strerror(errno);
      return false;
    }
    if (::stat(dir.c_str(), &info) != 0) {
      error = "cannot make the state folder " + dir + ": " + std::strerror(errno);
      return false;
    }
  }
  folder = fs::absolute(dir, ec);
  if (!S_ISDIR(info.st_mode)) {
    error = "the state folder " + folder.string() + " is not a folder";
    return false;
  }
  // Any group or other permission bit fails: 0750 or 0701 is refused, while 0700 or 0500 passes;
  // the owner is compared with the effective user.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    error = "the state folder " + folder.string() +
            " holds the certificate authority's key, so it must belong to you and be private: "
            "chown it to you and chmod 700 " +
            folder.string();
    return false;
  }
  return true;
}

// The authority in `folder`, made when neither of its files is there; nothing (and
// `error` set) when what is there cannot be used.
bool LoadOrMakeAuthority(const fs::path& folder, const std::vector<std::string>& hostNames, KeyPtr& caKey,
                         CertPtr& caCert, bool& made, std::string& error) {
  const fs::path keyFile = folder / "ca-key.pem";
  const fs::path certFile = folder / "ca.pem";
  struct stat info {};
  // lstat does not follow links, and any error but ENOENT counts as present, so a dangling link or
  // a file that cannot be examined is never replaced by a new authority.
  const bool keyThere = ::lstat(keyFile.c_str(), &info) == 0 || errno != ENOENT;
  const bool certThere = ::lstat(certFile.c_str(), &info) == 0 || errno != ENOENT;
  made = false;
  // A new authority is made only when both files are absent; a lone file falls through and is
  // reported, naming the missing one.
  if (!keyThere && !certThere) {
    caKey = NewKey();
    caCert = caKey ? NewCert(caKey.get(), "vorel-catalog local authority", kCaLifetime, nullptr, caKey.get(),
                             LocalConstraints(hostNames))
                   : nullptr;
    if (!caCert || !WriteKey(keyFile, caKey.get()) || !WriteCert(certFile, caCert.get())) {
      error = "cannot make the certificate authority in " + folder.string();
      return false;
    }
    made = true;
    return true;
  }
  // Each file that is there must be readable and whole; a lost authority is the user's
  // to replace, since every client that trusts it would stop trusting the service.
  const struct {
    const fs::path& file;
    bool there;
    const char* what;
  } parts[] = {{keyFile, keyThere, "key"}, {certFile, certThere, "certificate"}};
  for (const auto& part : parts) {
    std::string reason;
    if (!part.there) {
      reason = "it is missing";
    } else if (const auto bytes = ReadSmallFile(part.file, reason)) {
      BioPtr in = MemoryOf(*bytes);
      // The ternary both parses and stores: the key file fills caKey and the certificate fills
      // caCert, so after the loop both are set.
      const bool parsed =
          part.file == keyFile
              ? (caKey = KeyPtr(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr))) != nullptr
              : (caCert = CertPtr(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr))) != nullptr;
      if (!parsed) reason = "it is damaged (not a PEM " + std::string(part.what) + ")";
    }
    if (!reason.empty()) {
      error = "cannot use the certificate authority's " + std::string(part.what) + " " + part.file.string() +
              ": " + reason + ". " + StartOver(folder);
      return false;
    }
  }
  // Compares the certificate's public key with the private one, catching a key and certificate
  // that come from different authorities.
  if (X509_check_private_key(caCert.get(), caKey.get()) != 1) {
    error = "the certificate authority's key " + keyFile.string() + " does not belong to its certificate " +
            certFile.string() + ". " + StartOver(folder);
    return false;
  }
  // Usable also requires more than a day of validity left, so an authority a few hours from its
  // end is refused too.
  if (!Usable(caCert.get(), caKey.get())) {
    error = "the certificate authority " + certFile.string() + " has expired. " + StartOver(folder);
    return false;
  }
  return true;
}

}  // namespace

// The folder is checked before anything is read from it, and the authority is settled before the
// server pair, since reuse depends on both.
std::optional<TlsFiles> EnsureTlsFiles(const std::string& dir, const std::vector<std::string>& hostNames,
                                       std::string& error) {
  fs::path folder;
  if (!PrepareFolder(dir, folder, error)) return std::nullopt;
  TlsFiles files{(folder / "ca.pem").string(), (folder / "server.pem").string(),
                 (folder / "server-key.pem").string()};
  KeyPtr caKey;
  CertPtr caCert;
  bool newAuthority = false;
  if (!LoadOrMakeAuthority(folder, hostNames, caKey, caCert, newAuthority, error)) return std::nullopt;

  KeyPtr serverKey = ReadKey(files.keyFile);
  CertPtr serverCert = ReadCert(files.certFile);
  const AltNames wanted = WantedNames(hostNames);
  // A new authority always forces a new pair; X509_verify rejects a certificate signed by another
  // key, and the exact set comparison catches a host name added or removed.
  const bool reusable = !newAuthority && Usable(serverCert.get(), serverKey.get()) &&
                        X509_verify(serverCert.get(), caKey.get()) == 1 &&
                        CertNames(serverCert.get()) == wanted;
  if (reusable) return files;
  std::string outside;
  // Names are probed one at a time, so the error lists every name the authority may not vouch for,
  // not only the first.
  for (const auto& name : wanted) {
    if (!Permitted(caCert.get(), caKey.get(), {name})) {
      outside += (outside.empty() ? "" : ", ") + AltNameValue({name}).substr(name.first == GEN_DNS ? 4 : 3);
    }
  }
  if (!outside.empty()) {
    error = "the certificate authority in " + folder.string() + " may not vouch for " + outside +
            ": it was made for local names and the host names given when it was made. " + StartOver(folder);
    return std::nullopt;
  }
  // The new pair always gets a fresh key, not the old server key, and the key is written before
  // the certificate.
  serverKey = NewKey();
  serverCert = serverKey ? NewCert(serverKey.get(), "localhost", kServerLifetime, caCert.get(), caKey.get(),
                                   AltNameValue(wanted))
                         : nullptr;
  if (!serverCert || !WriteKey(files.keyFile, serverKey.get()) ||
      !WriteCert(files.certFile, serverCert.get())) {
    error = "cannot make the server certificate in " + folder.string();
    return std::nullopt;
  }
  return files;
}

}  // namespace catalog
