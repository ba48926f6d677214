#pragma once

// Facts about the running process and its system.

#include <cstdint>
#include <filesystem>

namespace vantor::platform {

// The process id, as the operating system numbers it.
[[nodiscard]] std::uint32_t current_process_id();

// The running program's own file; empty when the system can't name it.
[[nodiscard]] std::filesystem::path own_executable_path();

}  // namespace vantor::platform
