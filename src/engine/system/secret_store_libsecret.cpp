// The Secret Service backend of SecretStore, through libsecret's synchronous password calls. Each
// call runs a private main loop of libsecret's on the calling thread, so any thread may call.
#include <libsecret/secret.h>

#include "engine/system/secret_store.hpp"
#include "engine/util/text.hpp"

namespace korvel::system {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "org.korvel.Secret";
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// Takes over a GError and turns it into a refusal with the store's message.
std::unexpected<SecretError> refused(GError* error) {
  std::string message = error && error->message ? error->message : "unknown secret-service error";
  if (error) g_error_free(error);
  return std::unexpected(SecretError{SecretError::Kind::Refused, std::move(message)});
}

std::unexpected<SecretError> refused(std::string message) {
  return std::unexpected(SecretError{SecretError::Kind::Refused, std::move(message)});
}

std::unexpected<SecretError> missing() {
  return std::unexpected(SecretError{SecretError::Kind::Missing, "no such item"});
}

// The Secret Service answers a lookup in a locked collection whose unlock was refused (or could
// not be prompted for) as if nothing were found. Looking for the item without unlocking tells the
// two apart, so a locked keyring is never reported as a missing key.
bool locked_item_exists(const std::string& service, const std::string& account) {
  GHashTable* attrs = secret_attributes_build(schema(), "service", service.c_str(), "account",
                                              account.c_str(), nullptr);
  if (!attrs) return false;
  GError* error = nullptr;
  GList* items =
      secret_service_search_sync(nullptr, schema(), attrs, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error) g_error_free(error);
  bool locked = false;
  for (GList* i = items; i; i = i->next) {
    if (secret_item_get_locked(SECRET_ITEM(i->data))) locked = true;
  }
  g_list_free_full(items, g_object_unref);
  return locked;
}

// libsecret takes NUL-terminated attribute values; a NUL inside a name would silently cut it.
bool has_nul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

}  // namespace

SecretResult<std::string> LibsecretStore::read(std::string_view service, std::string_view account) {
  if (has_nul(service) || has_nul(account)) return refused("the item name contains a NUL byte");
  std::string svc(service), acct(account);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", svc.c_str(), "account", acct.c_str(), nullptr);
  if (error) {
    if (value) secret_value_unref(value);
    return refused(error);
  }
  if (!value) {
    if (locked_item_exists(svc, acct)) return refused("the keyring is locked");
    return missing();
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  if (!text::is_valid_utf8(secret)) return refused("the stored key is not UTF-8 text");
  return secret;
}

SecretResult<void> LibsecretStore::write(std::string_view service, std::string_view account,
                                         std::string_view secret) {
  if (has_nul(service) || has_nul(account)) return refused("the item name contains a NUL byte");
  if (has_nul(secret)) return refused("the key contains a NUL byte");
  std::string svc(service), acct(account), password(secret);
  std::string label = std::string(service) + " (" + acct + ")";
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           password.c_str(), nullptr, &error, "service",
                                           svc.c_str(), "account", acct.c_str(), nullptr);
  // Do not leave a copy of the secret in freed memory.
  std::fill(password.begin(), password.end(), '\0');
  if (error) return refused(error);
  if (!ok) return refused("the secret service did not store the item");
  return {};
}

SecretResult<void> LibsecretStore::remove(std::string_view service, std::string_view account) {
  if (has_nul(service) || has_nul(account)) return refused("the item name contains a NUL byte");
  std::string svc(service), acct(account);
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", svc.c_str(),
                                                "account", acct.c_str(), nullptr);
  if (error) return refused(error);
  if (!removed) return missing();
  return {};
}

SecretStore& system_secret_store() {
  static LibsecretStore store;
  return store;
}

}  // namespace korvel::system
