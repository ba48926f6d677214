#pragma once

#include <memory>

namespace vantor {

class Engine;

// The device report that follows every sign-in and session restore, on its own worker. With an
// access token it starts the two address checks (IPv4, then IPv6), each on its own worker with
// its own copy of the token, so the service sees the account's connection in each family.
// Without a token it ends. Nothing comes back to the starter.
//
// FIXME: the device identity report itself (and the sign-out on a "banned" answer) comes with
// account security; until then the report is the two address checks.
void register_device(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
