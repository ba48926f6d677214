/*
 * Implements SecretStore on libsecret's blocking password calls, naming every item by its service
 * and user attributes under one shared schema. Each method copies the string views to
 * null-terminated strings, passes them as attribute name and value pairs ended by nullptr, and
 * turns a set GError into its message through take_error, which also frees it.
 */
#include <libsecret/secret.h>

#include "platform/secret_store.h"

namespace vantor::platform {
namespace {

// Items match by their two attributes only, so the schema's name binds nobody.
const SecretSchema* schema() {
  // Built once on first use; the function-local static is initialized once even under concurrent
  // calls, and the returned pointer stays valid.
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "gg.vantor.Credential";
    // With this flag, lookups match on attributes alone and ignore the schema name stored with
    // items.
    out.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    // The remaining attribute slots stay zeroed from the value initialization, which ends the
    // attribute list.
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

std::string take_error(GError* error) {
  // A null error, as when a store call returns false without setting one, still yields a text; the
  // message is copied before the error is freed.
  std::string text = error != nullptr && error->message != nullptr ? error->message : "the keyring failed";
  if (error != nullptr) g_error_free(error);
  return text;
}

class SecretServiceStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view user) override {
    const std::string s(service);
    const std::string u(user);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    // The error is checked first: a null secret without an error means there is no such item.
    if (error != nullptr) return std::unexpected(take_error(error));
    if (secret == nullptr) return std::optional<std::string>{};
    // The secret is copied into a std::string before the libsecret buffer is released with
    // secret_password_free.
    std::string out(secret);
    secret_password_free(secret);
    return std::optional<std::string>{std::move(out)};
  }

  std::expected<void, std::string> write(std::string_view service, std::string_view user, std::string_view label,
                                         std::string_view secret) override {
    const std::string s(service);
    const std::string u(user);
    const std::string l(label);
    const std::string v(secret);
    GError* error = nullptr;
    // Stores into the default collection; an item with the same attributes there is updated rather
    // than duplicated.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), v.c_str(), nullptr,
                                                   &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    // Either a set error or a false result is a failure; take_error supplies the fallback text
    // when no error was set.
    if (error != nullptr || !ok) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<bool, std::string> remove(std::string_view service, std::string_view user) override {
    const std::string s(service);
    const std::string u(user);
    GError* error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(take_error(error));
    // False without an error means no matching item was found.
    return removed != FALSE;
  }

  std::expected<std::vector<std::string>, std::string> users(std::string_view service) override {
    const std::string s(service);
    GError* error = nullptr;
    GList* items =
        secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service", s.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(take_error(error));
    std::vector<std::string> out;
    for (GList* it = items; it != nullptr; it = it->next) {
      // The attribute table comes with a reference of its own, dropped below once the user value
      // has been copied.
      GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
      if (attributes == nullptr) continue;
      if (const auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user")); user != nullptr) {
        out.emplace_back(user);
      }
      g_hash_table_unref(attributes);
    }
    // Frees the list and drops each item's reference.
    g_list_free_full(items, g_object_unref);
    return out;
  }
};

}  // namespace

std::shared_ptr<SecretStore> system_secret_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace vantor::platform
