#include "platform/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vantor::platform {
namespace memory_test {

// libcurl grows its buffers by many small steps and shrinks some: a block keeps its bytes through
// each, whether it grows where it is or moves.
TEST(WipingAllocator, BlocksKeepWhatTheyHoldAsTheyGrowAndShrink) {
  const std::string text = "POST /v1/auth/login HTTP/1.1\r\n";
  char* block = wiping_strdup(text.c_str());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block), text);
  for (const std::size_t size : {48UL, 4096UL, 100UL, 1UL << 20, 40UL}) {
    block = static_cast<char*>(wiping_realloc(block, size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), text) << size;
  }
  wiping_free(block);
  wiping_free(nullptr);

  auto* fresh = static_cast<char*>(wiping_realloc(nullptr, 16));
  ASSERT_NE(fresh, nullptr);
  wiping_free(fresh);
  auto* zeros = static_cast<unsigned char*>(wiping_calloc(8, 4));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(zeros[i], 0) << i;
  wiping_free(zeros);
}

// A block that moves as it grows is wiped before it goes back: what it held must not wait in freed
// memory for the next block made there. The C allocator gives a thread's next request of a size
// the block of that size it took back last, so what the moved block left is read through it.
TEST(WipingAllocator, ABlockThatMovesAsItGrowsLeavesNothingBehind) {
  constexpr std::string_view kSecret = "hunter22";
  constexpr std::size_t kSize = 96;
  auto* block = static_cast<char*>(wiping_malloc(kSize));
  ASSERT_NE(block, nullptr);
  for (std::size_t at = 0; at + kSecret.size() <= kSize; at += kSecret.size()) {
    std::memcpy(block + at, kSecret.data(), kSecret.size());
  }
  const std::size_t held = malloc_usable_size(block);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): only the address is compared.
  const auto old_place = reinterpret_cast<std::uintptr_t>(block);
  block = static_cast<char*>(wiping_realloc(block, 64 * 1024));
  ASSERT_NE(block, nullptr);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the same.
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(block), old_place) << "the block grew where it was";

  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the allocator the wiping calls stand on.
  auto* reused = static_cast<char*>(std::malloc(held));
  ASSERT_NE(reused, nullptr);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the same.
  const bool same_place = reinterpret_cast<std::uintptr_t>(reused) == old_place;
  const bool left = memmem(reused, held, kSecret.data(), kSecret.size()) != nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): see above.
  std::free(reused);
  wiping_free(block);
  if (!same_place) GTEST_SKIP() << "the allocator (a sanitizer's?) didn't hand the freed block out again";
  EXPECT_FALSE(left) << "the block it moved out of still held what it held";
}

}  // namespace memory_test
}  // namespace vantor::platform
