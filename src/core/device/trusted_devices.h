#pragma once

// The trusted-device tokens of two-factor sign-in, as the password sign-in uses them: a token
// stored for a login spares that login the second factor.
//
// FIXME: the trusted-device list comes with account security; until then no login has a token.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/launcher/keychain.h"
#include "core/launcher/launcher_env.h"
#include "core/service/auth.h"

namespace vantor {

class Engine;

// The device token stored for this login in the trusted-device list, or none.
[[nodiscard]] std::optional<std::string> device_token_for_login(const KeychainEntry& trusted, const std::string& login);

// Removes this login's key from every record of the trusted-device list.
void forget_login_key(const KeychainEntry& trusted, const std::string& login);

// The keychain prefix of the per-login device tokens kept beside the game's sign-in.
inline constexpr std::string_view kDeviceTokenPrefix = "device-token:";

// The trusted-device list's own entry: "device-token" beside the launcher's saved sign-in, with
// the fallback file `device.token`.
[[nodiscard]] KeychainEntry trusted_device_entry(const LauncherEnv& env);

// Whether the trusted-device list in `trusted` holds a record for the account.
[[nodiscard]] bool trusted_list_has_account(const KeychainEntry& trusted, std::int64_t account_id);

// The device tokens kept in `entry`'s keychain for the account's login names.
[[nodiscard]] std::vector<std::string> account_device_tokens(const KeychainEntry& entry, const User& account);

// Deletes every item of `entry`'s keychain whose user name begins with "device-token:".
void remove_device_token_entries(const KeychainEntry& entry, const std::optional<User>& account);

// Deletes the trusted-device list with its fallback file.
void clear_trusted_list(const KeychainEntry& trusted);

// Whether this PC keeps a trusted-device token: the trusted-device list, or any "device-token:"
// item beside the launcher's or the game's sign-in.
[[nodiscard]] bool has_saved_device_token(const LauncherEnv& env);

// Asks the service to forget this PC's trusted device and the game's; failures are only logged.
void forget_trusted_devices(Engine& engine, const User& account);

}  // namespace vantor
