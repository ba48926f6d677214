#pragma once

#include <memory>

namespace vantor {

class Engine;

// The device report that follows every sign-in and session restore, on its own worker: with an
// access token, it lets the service see the account's connection over IPv4 and IPv6 and sends
// the device identity report. Nothing comes back to the starter.
//
// FIXME: the address checks and the identity report come with the service client and account
// security; until then only the access token is obtained.
void register_device(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
