#pragma once

#include <string>
#include <vector>

namespace vantor {

// The process entry: collects the arguments and runs the launcher; gives its exit code.
int process_entry(int argc, char** argv);

// The launcher's start. `args` holds the program path first. Exit codes: 0 for a normal end
// (also --version, --help, another launcher asked to come forward, a closed preview), 1 when
// no window can be opened, 2 for an unknown --state name.
int launcher_main(const std::vector<std::string>& args);

}  // namespace vantor
