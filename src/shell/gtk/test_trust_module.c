/* Test builds only: a GIO module for the web view's network process.
 *
 * WebKit checks server certificates in its network process with GIO's
 * default TLS database, and no WebKit call adds an authority to it. This
 * module puts a TLS backend in front of the one GIO would use otherwise; it
 * hands out that backend's types unchanged, and a default database that
 * trusts what the system store trusts plus the authorities in the file named
 * by QVL_EXTRA_CA_FILE, as the launcher's own HTTP client does. The launcher
 * of a test build names this module's folder in GIO_EXTRA_MODULES; its child
 * processes inherit both variables. */
#include <gio/gio.h>

/* ---- a database that trusts a chain either of two databases trusts ---- */

typedef struct {
  GTlsDatabase parent;
  GTlsDatabase *system;
  GTlsDatabase *extra;
} QvlEitherDatabase;
typedef struct {
  GTlsDatabaseClass parent_class;
} QvlEitherDatabaseClass;

G_DEFINE_DYNAMIC_TYPE(QvlEitherDatabase, qvl_either_database, G_TYPE_TLS_DATABASE)

static void qvl_either_database_finalize(GObject *object) {
  QvlEitherDatabase *self = (QvlEitherDatabase *)object;
  g_clear_object(&self->system);
  g_clear_object(&self->extra);
  G_OBJECT_CLASS(qvl_either_database_parent_class)->finalize(object);
}

/* The system store's answer stands unless the extra authorities accept the
 * chain outright, so a refusal still names the system store's reasons. */
static GTlsCertificateFlags either_verify_chain(GTlsDatabase *database, GTlsCertificate *chain,
                                                const gchar *purpose, GSocketConnectable *identity,
                                                GTlsInteraction *interaction, GTlsDatabaseVerifyFlags flags,
                                                GCancellable *cancellable, GError **error) {
  QvlEitherDatabase *self = (QvlEitherDatabase *)database;
  GError *failure = NULL;
  GTlsCertificateFlags by_system = g_tls_database_verify_chain(self->system, chain, purpose, identity, interaction,
                                                               flags, cancellable, &failure);
  if (failure != NULL) {
    g_propagate_error(error, failure);
    return by_system;
  }
  if (by_system == 0) return 0;
  GTlsCertificateFlags by_extra = g_tls_database_verify_chain(self->extra, chain, purpose, identity, interaction,
                                                              flags, cancellable, &failure);
  if (failure != NULL) {
    g_propagate_error(error, failure);
    return by_extra;
  }
  return by_extra == 0 ? 0 : by_system;
}

static GTlsCertificate *either_lookup_issuer(GTlsDatabase *database, GTlsCertificate *certificate,
                                             GTlsInteraction *interaction, GTlsDatabaseLookupFlags flags,
                                             GCancellable *cancellable, GError **error) {
  QvlEitherDatabase *self = (QvlEitherDatabase *)database;
  GError *failure = NULL;
  GTlsCertificate *issuer =
      g_tls_database_lookup_certificate_issuer(self->system, certificate, interaction, flags, cancellable, &failure);
  if (issuer != NULL || failure != NULL) {
    if (failure != NULL) g_propagate_error(error, failure);
    return issuer;
  }
  return g_tls_database_lookup_certificate_issuer(self->extra, certificate, interaction, flags, cancellable, error);
}

static void qvl_either_database_class_init(QvlEitherDatabaseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = qvl_either_database_finalize;
  GTlsDatabaseClass *database = G_TLS_DATABASE_CLASS(klass);
  database->verify_chain = either_verify_chain;
  database->lookup_certificate_issuer = either_lookup_issuer;
}

static void qvl_either_database_class_finalize(QvlEitherDatabaseClass *klass) { (void)klass; }
static void qvl_either_database_init(QvlEitherDatabase *self) { (void)self; }

/* ---- the backend: the next one's types, the combined default database ---- */

typedef struct {
  GObject parent;
  GTlsBackend *inner;
  GTlsDatabase *database;
  GMutex lock;
} QvlTrustBackend;
typedef struct {
  GObjectClass parent_class;
} QvlTrustBackendClass;

static void qvl_trust_backend_iface_init(GTlsBackendInterface *iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(QvlTrustBackend, qvl_trust_backend, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(G_TYPE_TLS_BACKEND, qvl_trust_backend_iface_init))

/* The type getters of a backend take no instance; they answer for the
 * backend this one stands in front of. */
static GTlsBackendInterface *inner_iface;

static void qvl_trust_backend_init(QvlTrustBackend *self) {
  g_mutex_init(&self->lock);
  /* The extensions come sorted by priority: the first that is not this one is
   * the backend GIO would have picked (at the least its dummy backend). */
  GIOExtensionPoint *point = g_io_extension_point_lookup(G_TLS_BACKEND_EXTENSION_POINT_NAME);
  for (GList *item = g_io_extension_point_get_extensions(point); item != NULL; item = item->next) {
    GIOExtension *extension = item->data;
    if (g_io_extension_get_type(extension) == qvl_trust_backend_get_type()) continue;
    GTypeClass *klass = g_io_extension_ref_class(extension);
    self->inner = g_object_new(G_TYPE_FROM_CLASS(klass), NULL);
    g_type_class_unref(klass);
    inner_iface = G_TLS_BACKEND_GET_INTERFACE(self->inner);
    break;
  }
}

static void qvl_trust_backend_finalize(GObject *object) {
  QvlTrustBackend *self = (QvlTrustBackend *)object;
  g_clear_object(&self->database);
  g_clear_object(&self->inner);
  g_mutex_clear(&self->lock);
  G_OBJECT_CLASS(qvl_trust_backend_parent_class)->finalize(object);
}

/* GIO treats a missing method as "supported" (TLS) or "not there" (DTLS). */
static gboolean trust_supports_tls(GTlsBackend *backend) {
  return inner_iface->supports_tls == NULL || inner_iface->supports_tls(((QvlTrustBackend *)backend)->inner);
}
static gboolean trust_supports_dtls(GTlsBackend *backend) {
  return inner_iface->supports_dtls != NULL && inner_iface->supports_dtls(((QvlTrustBackend *)backend)->inner);
}
static GType inner_type(GType (*getter)(void)) { return getter != NULL ? getter() : G_TYPE_INVALID; }
static GType trust_certificate_type(void) { return inner_type(inner_iface->get_certificate_type); }
static GType trust_client_connection_type(void) { return inner_type(inner_iface->get_client_connection_type); }
static GType trust_server_connection_type(void) { return inner_type(inner_iface->get_server_connection_type); }
static GType trust_file_database_type(void) { return inner_type(inner_iface->get_file_database_type); }
static GType trust_dtls_client_connection_type(void) {
  return inner_type(inner_iface->get_dtls_client_connection_type);
}
static GType trust_dtls_server_connection_type(void) {
  return inner_type(inner_iface->get_dtls_server_connection_type);
}

static GTlsDatabase *extra_database(void) {
  const char *file = g_getenv("QVL_EXTRA_CA_FILE");
  if (file == NULL || *file == '\0' || inner_iface->get_file_database_type == NULL) return NULL;
  GError *error = NULL;
  GTlsDatabase *database = (GTlsDatabase *)g_initable_new(inner_iface->get_file_database_type(), NULL, &error,
                                                          "anchors", file, NULL);
  if (database == NULL) {
    g_printerr("QVL_EXTRA_CA_FILE not usable by the web view: %s\n", error->message);
    g_error_free(error);
  }
  return database;
}

static GTlsDatabase *trust_default_database(GTlsBackend *backend) {
  QvlTrustBackend *self = (QvlTrustBackend *)backend;
  g_mutex_lock(&self->lock);
  if (self->database == NULL) {
    GTlsDatabase *system =
        inner_iface->get_default_database != NULL ? inner_iface->get_default_database(self->inner) : NULL;
    GTlsDatabase *extra = extra_database();
    if (system != NULL && extra != NULL) {
      QvlEitherDatabase *either = g_object_new(qvl_either_database_get_type(), NULL);
      either->system = system;
      either->extra = extra;
      self->database = G_TLS_DATABASE(either);
    } else {
      self->database = system != NULL ? system : extra;
    }
  }
  GTlsDatabase *database = self->database != NULL ? g_object_ref(self->database) : NULL;
  g_mutex_unlock(&self->lock);
  return database;
}

static void qvl_trust_backend_class_init(QvlTrustBackendClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = qvl_trust_backend_finalize;
}

static void qvl_trust_backend_class_finalize(QvlTrustBackendClass *klass) { (void)klass; }

static void qvl_trust_backend_iface_init(GTlsBackendInterface *iface) {
  iface->supports_tls = trust_supports_tls;
  iface->supports_dtls = trust_supports_dtls;
  iface->get_certificate_type = trust_certificate_type;
  iface->get_client_connection_type = trust_client_connection_type;
  iface->get_server_connection_type = trust_server_connection_type;
  iface->get_file_database_type = trust_file_database_type;
  iface->get_default_database = trust_default_database;
  iface->get_dtls_client_connection_type = trust_dtls_client_connection_type;
  iface->get_dtls_server_connection_type = trust_dtls_server_connection_type;
}

/* Above GnuTLS's and OpenSSL's backends (priority 100), so GIO picks this one. */
G_MODULE_EXPORT void g_io_module_load(GIOModule *module) {
  qvl_either_database_register_type(G_TYPE_MODULE(module));
  qvl_trust_backend_register_type(G_TYPE_MODULE(module));
  g_io_extension_point_implement(G_TLS_BACKEND_EXTENSION_POINT_NAME, qvl_trust_backend_get_type(),
                                 "qvl-test-trust", 1000);
}

G_MODULE_EXPORT void g_io_module_unload(GIOModule *module) { (void)module; }
