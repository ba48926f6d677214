#pragma once

#include <memory>

namespace vantor {

class Engine;

// The device report that follows every sign-in and session restore, on its own worker. With an
// access token it starts the two address checks (IPv4, then IPv6), each on its own worker with
// its own copy of the token, then collects this computer's facts, logs which identifiers were
// found and how long that took, and sends the report (POST /v1/me/device). When the service
// answers that this computer is banned while the reported account is still signed in, the
// running job is stopped and the session ends with the ban. Any other failure is only logged.
// Without a token it ends at once, sending and logging nothing.
void register_device(const std::shared_ptr<Engine>& engine);

}  // namespace vantor
