#pragma once

// Facts about the running process and its system.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vantor::platform {

// The process id, as the operating system numbers it.
[[nodiscard]] std::uint32_t current_process_id();

// The running program's own file; empty when the system can't name it.
[[nodiscard]] std::filesystem::path own_executable_path();

// Names the calling thread for debuggers and system tools. Linux keeps 15 bytes, so longer
// names are shortened there only; code that reports a thread keeps using its full name.
void set_current_thread_name(std::string_view name);

}  // namespace vantor::platform
