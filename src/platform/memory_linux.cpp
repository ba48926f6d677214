#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

void* wiping_malloc(std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the C allocator's own calls, handed to a C library.
  return std::malloc(size);
}

void wiping_free(void* block) {
  if (block == nullptr) return;
  // The whole block, the spare bytes past what was asked for too: a block that was shrunk in place
  // keeps its old end there.
  explicit_bzero(block, malloc_usable_size(block));
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): see wiping_malloc.
  std::free(block);
}

void* wiping_realloc(void* block, std::size_t size) {
  if (block == nullptr) return wiping_malloc(size);
  const std::size_t held = malloc_usable_size(block);
  if (size <= held) return block;  // it fits where it is: nothing is left behind
  void* bigger = wiping_malloc(size);
  if (bigger == nullptr) return nullptr;  // the old block stays the caller's, as realloc's does
  std::memcpy(bigger, block, held);
  wiping_free(block);
  return bigger;
}

char* wiping_strdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(wiping_malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void* wiping_calloc(std::size_t count, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): see wiping_malloc.
  return std::calloc(count, size);
}

}  // namespace vantor::platform
