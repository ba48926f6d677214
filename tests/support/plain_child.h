#pragma once

// Programs started the way libraries start their helpers (a bus, a keyring, an accessibility
// bridge): the child inherits the calling thread's signal mask, the process's signal dispositions
// and every descriptor not marked close-on-exec.

#include <string>
#include <vector>

namespace vantor::test {

// Runs `argv` (argv[0] a full path) to its end and gives what it wrote to standard output; an
// empty text when it couldn't start. Started by posix_spawn with no attributes, which runs no
// fork handler of the process.
[[nodiscard]] std::string output_of_plain_child(const std::vector<std::string>& argv);

// The same, started by fork() and exec, as libdbus starts the session bus's helper: the process's
// fork handlers run in the child before the exec.
[[nodiscard]] std::string output_of_forked_child(const std::vector<std::string>& argv);

}  // namespace vantor::test
