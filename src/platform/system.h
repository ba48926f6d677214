#pragma once

// Facts about the running process and its system.

#include <cstdint>

namespace vantor::platform {

// The process id, as the operating system numbers it.
[[nodiscard]] std::uint32_t current_process_id();

}  // namespace vantor::platform
