#include <malloc.h>
#include <unistd.h>

#include <fstream>

#include "platform/memory.h"

namespace vantor::platform {

std::optional<std::uint64_t> resident_memory_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) {
    return std::nullopt;
  }
  const long page = sysconf(_SC_PAGESIZE);
  return resident_pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

void release_free_memory() {
  malloc_trim(0);
}

}  // namespace vantor::platform
