#include "main/main.h"

#include <cstdio>

#include "core/build_config.h"

namespace vantor {

int process_entry(int /*argc*/, char** /*argv*/) {
  std::printf("vantor-launcher %s\n", build::kVersion);
  return 0;
}

}  // namespace vantor
