#pragma once

// The system's credential store, reduced to what the launcher's keychain needs: items named by
// a service and a user name, each with a label and a secret text.
//
// On Linux the store is the Secret Service (GNOME Keyring, KWallet, ...) through libsecret. An
// item carries the attributes `service` and `user`; its label is "{user}.{service}", the name
// the game looks for. Lookups match the attributes only (not the schema name), so another
// program that writes the same two attributes finds and is found.
//
// Two stores stand beside it for tests and for machines without one: an in-memory store, and
// a store that refuses every write (as a session without a keyring does).

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret, none when there is no such item, or the store's error text.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                                                    std::string_view user) = 0;
  // Creates or replaces the item.
  [[nodiscard]] virtual std::expected<void, std::string> write(std::string_view service, std::string_view user,
                                                               std::string_view label, std::string_view secret) = 0;
  // True when an item was deleted, false when there was none.
  [[nodiscard]] virtual std::expected<bool, std::string> remove(std::string_view service, std::string_view user) = 0;
  // The user names of the service's items, in no particular order.
  [[nodiscard]] virtual std::expected<std::vector<std::string>, std::string> users(std::string_view service) = 0;
};

// The Secret Service of the user's session. Calls block until the service answers; without a
// session bus or a keyring they fail with the service's error text.
[[nodiscard]] std::shared_ptr<SecretStore> system_secret_store();
// A store kept in memory by this object; safe to share between threads.
[[nodiscard]] std::shared_ptr<SecretStore> memory_secret_store();
// Reads and lists nothing, and refuses every write and delete with `reason`.
[[nodiscard]] std::shared_ptr<SecretStore> refusing_secret_store(std::string reason);

}  // namespace vantor::platform
