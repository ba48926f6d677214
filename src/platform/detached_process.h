#pragma once

// Starting a program that outlives the launcher: the restart into a freshly installed launcher.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vantor::platform {

// Starts `program` with `args` (argv[1..]) as a new process and returns at once. No shell is
// involved. The child inherits the standard streams and the environment, but none of the
// launcher's other descriptors (the single-instance listener among them), and it is reaped in
// the background so it never lingers as a zombie. The error is the system's text for why the
// program could not be started (missing file, no execute permission, ...).
[[nodiscard]] std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                              const std::vector<std::string>& args);

// The processor architecture as the system names it ("x86_64").
[[nodiscard]] std::string machine_architecture();

}  // namespace vantor::platform
