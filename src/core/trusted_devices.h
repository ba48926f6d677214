#pragma once

// The trusted-device tokens of two-factor sign-in, as the password sign-in uses them: a token
// stored for a login spares that login the second factor.
//
// FIXME: the trusted-device list comes with account security; until then no login has a token.

#include <optional>
#include <string>

#include "core/keychain.h"

namespace vantor {

// The device token stored for this login in the trusted-device list, or none.
[[nodiscard]] std::optional<std::string> device_token_for_login(const KeychainEntry& trusted, const std::string& login);

// Removes this login's key from every record of the trusted-device list.
void forget_login_key(const KeychainEntry& trusted, const std::string& login);

}  // namespace vantor
