#pragma once

// Facts about the running process and its system.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantor::platform {

// The process id, as the operating system numbers it.
[[nodiscard]] std::uint32_t current_process_id();

// Whether a process with the id `pid` runs now (another user's too). The system hands ids out
// again, so an id may name another program by now: true then, never false for one that runs.
[[nodiscard]] bool process_runs(std::uint32_t pid);

// The running program's own file; empty when the system can't name it.
[[nodiscard]] std::filesystem::path own_executable_path();

// The processor architecture as the system names it ("x86_64"); "unknown" when it can't say.
[[nodiscard]] std::string machine_architecture();

// The system's name as the player knows it ("Linux"), for names that the service shows the
// player, such as a trusted device's.
[[nodiscard]] std::string_view system_display_name();

}  // namespace vantor::platform
