#include "core/trusted_devices.h"

namespace vantor {

std::optional<std::string> device_token_for_login(const KeychainEntry& /*trusted*/, const std::string& /*login*/) {
  return std::nullopt;
}

void forget_login_key(const KeychainEntry& /*trusted*/, const std::string& /*login*/) {}

}  // namespace vantor
