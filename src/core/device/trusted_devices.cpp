#include "core/device/trusted_devices.h"

namespace vantor {

std::optional<std::string> device_token_for_login(const KeychainEntry& /*trusted*/, const std::string& /*login*/) {
  return std::nullopt;
}

void forget_login_key(const KeychainEntry& /*trusted*/, const std::string& /*login*/) {}

KeychainEntry trusted_device_entry(const LauncherEnv& env) {
  return Keychain::entry(env.refresh_entry, "device-token", env.dirs.device_token_file());
}

// FIXME: the list's records come with account security; until then no account is found in it.
bool trusted_list_has_account(const KeychainEntry& /*trusted*/, std::int64_t /*account_id*/) {
  return false;
}

// FIXME: the per-login tokens come with account security; until then none is kept.
std::vector<std::string> account_device_tokens(const KeychainEntry& /*entry*/, const User& /*account*/) {
  return {};
}

void remove_device_token_entries(const KeychainEntry& entry, const std::optional<User>& /*account*/) {
  const Keychain& keychain = entry.keychain();
  for (const std::string& name : keychain.names_with_prefix(kDeviceTokenPrefix)) keychain.remove(name);
}

void clear_trusted_list(const KeychainEntry& trusted) {
  trusted.set(std::nullopt);
}

bool has_saved_device_token(const LauncherEnv& env) {
  return trusted_device_entry(env).get().has_value() ||
         !env.refresh_entry.keychain().names_with_prefix(kDeviceTokenPrefix).empty() ||
         !env.game_entry.keychain().names_with_prefix(kDeviceTokenPrefix).empty();
}

// FIXME: the two-factor calls that make the service forget a device come with account security.
void forget_trusted_devices(Engine& /*engine*/, const User& /*account*/) {}

}  // namespace vantor
