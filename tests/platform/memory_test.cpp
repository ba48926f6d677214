#include "platform/memory.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace memory_test
}  // namespace vantor::platform
