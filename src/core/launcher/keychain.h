#pragma once

// The launcher's secrets in the system credential store: its own saved sign-in (the refresh
// token), the sign-in it hands to the game (which the game reads from the same store), and the
// trusted-device tokens of two-factor sign-in.
//
// When the store refuses the launcher's own sign-in or a trusted-device token, the value goes
// to a fallback file in the data folder instead, readable and writable by this user only
// (0600), written atomically. The store always comes first: a fallback file is read only while
// the store has nothing, and removed as soon as the store takes a value.
//
// Nothing here reports an error to its caller: reading gives none, storing and deleting log
// what failed. Every value read or stored is registered with the log as a secret first. The
// operations hold no lock of their own and may run on any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_store.h"

namespace vantor {

class KeychainEntry;

// One service of the credential store.
class Keychain {
 public:
  Keychain(std::shared_ptr<platform::SecretStore> store, std::string service);

  [[nodiscard]] const std::string& service() const { return service_; }
  [[nodiscard]] const std::shared_ptr<platform::SecretStore>& store() const { return store_; }

  // A new entry in `existing`'s store; it gets `fallback` only when `existing` has a fallback file.
  [[nodiscard]] static KeychainEntry entry(const KeychainEntry& existing, std::string user,
                                           std::optional<std::filesystem::path> fallback);

  // That item's value (non-empty), or none; no fallback file is consulted.
  [[nodiscard]] std::optional<std::string> get(std::string_view user) const;
  // Deletes that item; a missing one counts as deleted. Other failures: WARN.
  void remove(std::string_view user) const;
  // The user names of this service that begin with `prefix`, ascending by bytes, each once.
  [[nodiscard]] std::vector<std::string> names_with_prefix(std::string_view prefix) const;

 private:
  std::shared_ptr<platform::SecretStore> store_;
  std::string service_;
};

class KeychainEntry {
 public:
  // An entry of its own private in-memory store, with no fallback file: what a record holds
  // before start-up puts the real entries in.
  KeychainEntry();
  KeychainEntry(Keychain keychain, std::string user, std::optional<std::filesystem::path> fallback);

  [[nodiscard]] const Keychain& keychain() const { return keychain_; }
  [[nodiscard]] const std::string& user() const { return user_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& fallback_file() const { return fallback_; }
  // "{user}.{service}": the item's label, the name under which the game finds it.
  [[nodiscard]] std::string target_name() const { return user_ + "." + keychain_.service(); }

  // The store's value, else the fallback file's (trimmed), else none.
  [[nodiscard]] std::optional<std::string> get() const;
  // Stores the value (none deletes the entry and its fallback file).
  void set(const std::optional<std::string>& value) const;

 private:
  Keychain keychain_;
  std::string user_;
  std::optional<std::filesystem::path> fallback_;
};

// {base} below is the API base as `normalize_api_base` gives it, so that the launcher and the
// game, given the same address, find the same entries.
//
// "VantorLauncher:{base}" / "refresh-token", with its fallback file (`session.token`).
[[nodiscard]] KeychainEntry refresh_token_entry(std::shared_ptr<platform::SecretStore> store, std::string_view api_base,
                                                std::filesystem::path fallback_file);
// "Vantor:{base}" / "refresh-token", no fallback file.
[[nodiscard]] KeychainEntry game_sign_in_entry(std::shared_ptr<platform::SecretStore> store, std::string_view api_base);

namespace detail {
// The "no system keychain" warning is written once per process; tests start over with this.
void reset_keychain_warning();
}  // namespace detail

}  // namespace vantor
