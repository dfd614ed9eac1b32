/*
 * Checks TLS certificate chains against the system's default database and, when that rejects a
 * chain, against an authority file that HostAuthorityFile names for the connection's host and
 * port. NewHostTlsDatabase creates the object, keeps the system database in it and records the
 * host and port of an https source address. VerifyChain uses those when the connection's identity
 * carries no port. Issuer lookups go straight to the system database, and Finalize releases both
 * owned fields.
 */
#include "platform/mci/host_tls_database.h"

#include "platform/base/host_authority.h"

namespace vorel::platform {
namespace {

// parent comes first, as GObject instance structs require, so the casts between GTlsDatabase*,
// GObject* and HostTlsDatabase* below hold.
struct HostTlsDatabase {
  GTlsDatabase parent;
  GTlsDatabase* system;  // owned
  gchar* sourceHost;     // owned; null when the source's address names none
  int sourcePort;
};

struct HostTlsDatabaseClass {
  GTlsDatabaseClass parent;
};

G_DEFINE_TYPE(HostTlsDatabase, vorel_host_tls_database, G_TYPE_TLS_DATABASE)

GTlsDatabase* SystemOf(GTlsDatabase* database) {
  return reinterpret_cast<HostTlsDatabase*>(database)->system;
}

GTlsCertificateFlags VerifyChain(GTlsDatabase* database, GTlsCertificate* chain, const gchar* purpose,
                                 GSocketConnectable* identity, GTlsInteraction* interaction,
                                 GTlsDatabaseVerifyFlags flags, GCancellable* cancellable, GError** error) {
  const GTlsCertificateFlags system = g_tls_database_verify_chain(
      SystemOf(database), chain, purpose, identity, interaction, flags, cancellable, error);
  // The system's flags stand when it accepted the chain, when it set an error, or when the
  // identity is not a network address, since then no host is known to look up.
  if (system == 0 || (error && *error) || !identity || !G_IS_NETWORK_ADDRESS(identity)) return system;
  GNetworkAddress* address = G_NETWORK_ADDRESS(identity);
  const gchar* host = g_network_address_get_hostname(address);
  int port = static_cast<int>(g_network_address_get_port(address));
  const auto* self = reinterpret_cast<HostTlsDatabase*>(database);
  if (port == 0 && self->sourceHost && host && g_ascii_strcasecmp(host, self->sourceHost) == 0)
    port = self->sourcePort;
  const auto caFile = HostAuthorityFile(host ? host : "", port);
  if (!caFile) return system;
  GTlsDatabase* authority = g_tls_file_database_new(caFile->c_str(), nullptr);
  if (!authority) return system;
  const GTlsCertificateFlags own = g_tls_database_verify_chain(authority, chain, purpose, identity,
                                                               interaction, flags, cancellable, nullptr);
  g_object_unref(authority);
  // A chain that the host's authority accepts passes; otherwise the caller sees the system's
  // flags, never the authority's, whose errors are discarded.
  return own == 0 ? own : system;
}

// What the connection may ask besides a verification goes to the system's database.
GTlsCertificate* LookupIssuer(GTlsDatabase* database, GTlsCertificate* certificate,
                              GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                              GCancellable* cancellable, GError** error) {
  return g_tls_database_lookup_certificate_issuer(SystemOf(database), certificate, interaction, flags,
                                                  cancellable, error);
}

GList* LookupIssuedBy(GTlsDatabase* database, GByteArray* issuer, GTlsInteraction* interaction,
                      GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  return g_tls_database_lookup_certificates_issued_by(SystemOf(database), issuer, interaction, flags,
                                                      cancellable, error);
}

void Finalize(GObject* object) {
  auto* self = reinterpret_cast<HostTlsDatabase*>(object);
  g_clear_object(&self->system);
  g_clear_pointer(&self->sourceHost, g_free);
  G_OBJECT_CLASS(vorel_host_tls_database_parent_class)->finalize(object);
}

void vorel_host_tls_database_class_init(HostTlsDatabaseClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GTlsDatabaseClass* database = G_TLS_DATABASE_CLASS(klass);
  database->verify_chain = VerifyChain;
  database->lookup_certificate_issuer = LookupIssuer;
  database->lookup_certificates_issued_by = LookupIssuedBy;
}

void vorel_host_tls_database_init(HostTlsDatabase* self) {
  self->system = nullptr;
  self->sourceHost = nullptr;
  self->sourcePort = 0;
}

}  // namespace

GTlsDatabase* NewHostTlsDatabase(const std::string& sourceUri) {
  // The default database comes with a reference of its own, which the object keeps in system and
  // Finalize drops.
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  if (!system) return nullptr;
  auto* database = static_cast<HostTlsDatabase*>(g_object_new(vorel_host_tls_database_get_type(), nullptr));
  database->system = system;
  if (GUri* uri = g_uri_parse(sourceUri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    const gchar* host = g_uri_get_host(uri);
    const int port = g_uri_get_port(uri);
    // Only an https address with a non-empty host is recorded; g_uri_get_port gives -1 when the
    // address names no port, so 443 is used then. An address that fails to parse records nothing.
    if (host && *host && g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0) {
      database->sourceHost = g_strdup(host);
      database->sourcePort = port > 0 ? port : 443;
    }
    g_uri_unref(uri);
  }
  return G_TLS_DATABASE(database);
}

}  // namespace vorel::platform
