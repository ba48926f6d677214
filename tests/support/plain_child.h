#pragma once

// A program started the way a library starts its helpers (a bus, a keyring, an accessibility
// bridge): posix_spawn with no attributes, so the child inherits the calling thread's signal
// mask, the process's signal dispositions and every descriptor not marked close-on-exec.

#include <string>
#include <vector>

namespace vantor::test {

// Runs `argv` (argv[0] a full path) to its end and gives what it wrote to standard output;
// an empty text when it couldn't start.
[[nodiscard]] std::string output_of_plain_child(const std::vector<std::string>& argv);

}  // namespace vantor::test
