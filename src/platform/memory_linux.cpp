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

void give_back_freed_memory_promptly() {
  // glibc's own starting values; set by hand they stay, rather than rise with each large block
  // freed. Blocks from this size on are mapped alone and unmapped when freed.
  constexpr int kKeptAtMost = 128 * 1024;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): called before any other thread runs, as the header says.
  (void)mallopt(M_MMAP_THRESHOLD, kKeptAtMost);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the same.
  (void)mallopt(M_TRIM_THRESHOLD, kKeptAtMost);
}

}  // namespace vantor::platform
