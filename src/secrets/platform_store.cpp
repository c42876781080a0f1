/*
 * Reads, writes and deletes single items through libsecret, and asks over plain D-Bus whether the
 * default collection is locked. open_platform makes the PlatformStore that each Entry shares; the
 * Entry methods build the attribute table, make one blocking call and sort a failure with
 * classify. The kind chosen there matters beyond this code, since a Platform failure makes
 * on_entry drop the store and try again. locked_now uses neither the store nor libsecret, but a
 * connection it opens and closes itself. Small owner structs release the GLib objects on the early
 * returns.
 */
#include "secrets/platform_store.h"

#include <libsecret/secret.h>

namespace secrets {

// Takes over the caller's reference to the service and gives it up in the destructor; a copy would
// release it twice, hence the deleted copies. Entries hold this through a shared_ptr, so a store
// dropped during a request lives until the last Entry using it is gone.
class PlatformStore {
 public:
  explicit PlatformStore(SecretService* service) : service_(service) {}
  ~PlatformStore() { g_object_unref(service_); }
  PlatformStore(const PlatformStore&) = delete;
  PlatformStore& operator=(const PlatformStore&) = delete;

  SecretService* service() const { return service_; }

 private:
  SecretService* service_;
};

namespace {

// Other programs (and people, with secret-tool) find the items by these two
// attributes alone, so the schema name is not matched.
const SecretSchema kSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
};

// Receives a GError through its out-parameter. GLib expects the pointer to be null before a call,
// so use a new owner for each call.
struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() {
    if (error != nullptr) g_error_free(error);
  }
};

// Holds one reference to the table. A copy would release it twice; attributes returns its result
// in place, so none is made.
struct AttributesOwner {
  GHashTable* table;
  ~AttributesOwner() { g_hash_table_unref(table); }
};

AttributesOwner attributes(const std::string& service, const std::string& user) {
  return {secret_attributes_build(&kSchema, "service", service.c_str(), "username", user.c_str(), nullptr)};
}

// The bus or the service failing under a request is a platform failure: the
// store is dropped and reopened later. The service's own refusals are not.
StoreFailure classify(const GError* error) {
  // Copied, because the caller's ErrorOwner frees the GError, and its message with it, on return.
  std::string text = error->message != nullptr ? error->message : "unknown error";
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return {StoreFailure::Kind::Platform, text};
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
    return {StoreFailure::Kind::NoDefaultStore, text};
  }
  return {StoreFailure::Kind::Other, text};
}

}  // namespace

std::expected<std::string, StoreFailure> Entry::read_password() const {
  ErrorOwner error;
  auto attrs = attributes(service_, user_);
  SecretValue* value = secret_service_lookup_sync(store_->service(), &kSchema, attrs.table, nullptr, &error.error);
  // Tested before the value, since a null value alone means that nothing matched, while a failed
  // lookup returns null too.
  if (error.error != nullptr) return std::unexpected(classify(error.error));
  if (value == nullptr) return std::unexpected(StoreFailure{StoreFailure::Kind::NoSuchItem, "no such item"});
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Built from the length, so a zero byte inside the secret does not cut it short, and before the
  // unref, because the bytes belong to the value.
  std::string secret(bytes, length);
  secret_value_unref(value);
  return secret;
}

std::expected<void, StoreFailure> Entry::set_password(const std::string& secret) const {
  ErrorOwner error;
  auto attrs = attributes(service_, user_);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // The label is what a keychain manager lists the item under.
  const std::string label = service_ + " " + user_;
  // Attributes that match an existing item replace it. For service "korvale" and user "sync:key"
  // the label is "korvale sync:key"; lookups go by the attributes, not by this text.
  const gboolean stored = secret_service_store_sync(store_->service(), &kSchema, attrs.table, SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), value, nullptr, &error.error);
  // Released ahead of the checks below, so that none of the returns leaks it.
  secret_value_unref(value);
  if (error.error != nullptr) return std::unexpected(classify(error.error));
  if (!stored) return std::unexpected(StoreFailure{StoreFailure::Kind::Other, "the item was not stored"});
  return {};
}

std::expected<void, StoreFailure> Entry::delete_password() const {
  ErrorOwner error;
  auto attrs = attributes(service_, user_);
  const gboolean removed = secret_service_clear_sync(store_->service(), &kSchema, attrs.table, nullptr, &error.error);
  // A failed call also reports FALSE, so the error must be ruled out before FALSE can mean that
  // nothing matched.
  if (error.error != nullptr) return std::unexpected(classify(error.error));
  if (!removed) return std::unexpected(StoreFailure{StoreFailure::Kind::NoSuchItem, "no such item"});
  return {};
}

// Asks for the session as part of the open, so a service that cannot provide one fails here and
// not at the first request.
std::expected<std::shared_ptr<PlatformStore>, StoreFailure> open_platform() {
  ErrorOwner error;
  // A store of our own rather than libsecret's process-wide one: the rules
  // for dropping and reopening it are ours.
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
  // Marked Platform whatever the error's domain, without classify. The text is copied into the
  // StoreFailure before ErrorOwner frees it, with a fixed text when there is none.
  if (service == nullptr) {
    return std::unexpected(StoreFailure{StoreFailure::Kind::Platform,
                                        error.error != nullptr && error.error->message != nullptr
                                            ? error.error->message
                                            : "the Secret Service could not be opened"});
  }
  return std::make_shared<PlatformStore>(service);
}

namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
// Applies to each call by itself: the three calls of locked_now may take up to 30 s together,
// besides the time to connect.
constexpr int kCallTimeoutMs = 10'000;

struct ConnectionOwner {
  GDBusConnection* connection = nullptr;
  ~ConnectionOwner() {
    if (connection == nullptr) return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};

struct VariantOwner {
  GVariant* variant = nullptr;
  ~VariantOwner() {
    if (variant != nullptr) g_variant_unref(variant);
  }
};

// Makes one blocking call to the secrets service and returns a reply the caller must unref, or
// null on failure. A reply of another type than reply_type is a failure too, so callers may unpack
// by that type unchecked. The floating arguments are consumed by the call. The error text is
// discarded, as locked_now treats failures alike.
GVariant* call(GDBusConnection* connection, const char* path, const char* interface, const char* method,
               GVariant* arguments, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, kBusName, path, interface, method, arguments,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return reply;
}

}  // namespace

// Finds the session bus, opens a session, resolves the alias "default" to a collection path and
// reads that collection's Locked property. False thus means unlocked or not known, and a caller
// who must tell these apart has to open the store as well, as keychain_ready does.
bool locked_now() {
  // A private connection: the shared one of the process may belong to a bus
  // that has gone since.
  ConnectionOwner bus;
  {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
      if (error != nullptr) g_error_free(error);
      return false;
    }
    // A connection made from an address does not greet the bus by itself; the message bus flag
    // makes GIO do so, and the bus serves no calls before that greeting.
    bus.connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (error != nullptr) g_error_free(error);
    if (bus.connection == nullptr) return false;
  }
  // "plain": nothing secret travels on this session.
  VariantOwner session{call(bus.connection, kServicePath, kServiceInterface, "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)")};
  // Only the fact that a session was granted counts; its path is not used later.
  if (session.variant == nullptr) return false;
  VariantOwner alias{call(bus.connection, kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"),
                          "(o)")};
  if (alias.variant == nullptr) return false;
  const gchar* collection = nullptr;
  // "&o" borrows the string from alias.variant: do not free it, and keep alias alive until the
  // property call below is done.
  g_variant_get(alias.variant, "(&o)", &collection);
  // The service answers "/" when no collection has the alias, so there is nothing that could be
  // locked.
  if (collection == nullptr || std::string(collection) == "/") return false;
  VariantOwner property{call(bus.connection, collection, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)")};
  if (property.variant == nullptr) return false;
  GVariant* boxed = nullptr;
  // The reply is a tuple around a variant; "v" unwraps it and yields a new reference, which the
  // owner below releases.
  g_variant_get(property.variant, "(v)", &boxed);
  VariantOwner value{boxed};
  // The reply type "(v)" admits any content, and g_variant_get_boolean may be used only on a
  // boolean.
  if (value.variant == nullptr || !g_variant_is_of_type(value.variant, G_VARIANT_TYPE_BOOLEAN)) return false;
  return g_variant_get_boolean(value.variant) != FALSE;
}

}  // namespace secrets
