#pragma once

namespace vantor {

// The process entry: runs the launcher and returns its exit code.
int process_entry(int argc, char** argv);

}  // namespace vantor
