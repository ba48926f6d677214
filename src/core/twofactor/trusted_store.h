#pragma once

// The trusted-device tokens that spare a login the second factor.
//
// The launcher keeps one list of at most five `Trusted` records, oldest first, in its own
// keychain entry "device-token" (fallback file `device.token`): each record holds an account
// id, the login keys under which it is found (of the user name and of the e-mail address) and
// the device token the service issued for this PC. Every operation loads the list afresh,
// changes a copy and stores it whole; of two overlapping updates the later write wins.
//
// The game keeps device tokens of its own sign-in, one entry per login named "device-token:"
// and a hash of the login, in the game's keychain. The launcher never writes those; it only
// finds, reads and removes them.
//
// Nothing here returns an error: a store that can't be read is an empty one, and failed writes
// are logged by the keychain. Every token read is registered with the log's redaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher/keychain.h"
#include "core/service/auth.h"

namespace vantor {

struct Trusted {
  std::uint64_t id = 0;        // the account id
  std::vector<std::string> k;  // login keys (`device_token_key`), never empty
  std::string t;               // the device token, a secret
  friend bool operator==(const Trusted&, const Trusted&) = default;
};

inline constexpr std::size_t kMostTrustedRecords = 5;
// The prefix of the game's per-login device-token entries.
inline constexpr std::string_view kDeviceTokenPrefix = "device-token:";

// The key of a login: SHA-256 of a fixed prefix and the login trimmed of Unicode white space
// and lower-cased by the full Unicode mapping, as 64 lowercase hex digits. " Player " and
// "PLAYER" have the key of "player".
[[nodiscard]] std::string device_token_key(std::string_view login);

// The stored form: a compact JSON array of {"id","k","t"} objects in list order.
[[nodiscard]] std::string write_trusted_list(const std::vector<Trusted>& list);
// The stored form back; also takes [id, k, t] arrays for records and skips unknown keys. None
// when any record is unreadable (or a key is given twice).
[[nodiscard]] std::optional<std::vector<Trusted>> read_trusted_list(std::string_view text);

// The list in `entry`: empty when absent or unreadable.
[[nodiscard]] std::vector<Trusted> load_trusted_list(const KeychainEntry& entry);
// Stores the list; an empty list removes the entry's value ("[]" is never stored). When a list
// of several records doesn't read back exactly as written, only the newest record is stored.
void save_trusted_list(const KeychainEntry& entry, const std::vector<Trusted>& list);
// Makes `token` the account's one record (the newest), takes its login keys from any other
// record, and keeps the newest five.
void remember_trusted_device(const KeychainEntry& entry, const User& user, const std::string& token);
// The token of the first record found under the login's key.
[[nodiscard]] std::optional<std::string> device_token_for_login(const KeychainEntry& entry, std::string_view login);
// Removes every record found under the login's key; stores only when one was removed.
void forget_login_key(const KeychainEntry& entry, std::string_view login);
// Removes the account's record; stores only when one was removed.
void remove_trusted_account(const KeychainEntry& entry, std::uint64_t id);
[[nodiscard]] bool trusted_list_has_account(const KeychainEntry& entry, std::uint64_t id);
// Removes the entry's value, when it has one.
void clear_trusted_list(const KeychainEntry& entry);

// "device-token:" and the SHA-256 of the trimmed, lower-cased login, in hex.
[[nodiscard]] std::string device_token_entry_name(std::string_view login);
// The game's entry names of the account's name and e-mail address, sorted, each once.
[[nodiscard]] std::vector<std::string> device_token_entry_names(const User& user);
// The game's device tokens of the account, sorted, each once.
[[nodiscard]] std::vector<std::string> account_device_tokens(const Keychain& game, const User& user);
void remove_account_token_entries(const Keychain& game, const User& user);
// The account's entries (when given), then every "device-token:" entry of the game's keychain.
void remove_device_token_entries(const Keychain& game, const std::optional<User>& user);
[[nodiscard]] bool has_device_token_entries(const Keychain& game);

}  // namespace vantor
