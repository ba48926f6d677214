/*
 * Checks two download helpers against fixed tables. file_url appends a relative path to a base
 * URL. It percent-encodes each byte outside letters, digits and - _ . ~ but keeps slashes, and it
 * encodes every byte of a multi-byte character separately. retry_delay picks the wait before a
 * given retry from a list of delays.
 */
#include "core/install/file_url.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/install/retry_delay.h"

namespace vantor {
namespace file_url_test {

TEST(FileUrl, PercentEncodesEveryByteOutsideTheUnreservedSet) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"maps/Big Map #2.pak", "https://cdn.test/b/maps/Big%20Map%20%232.pak"},
      {"caf\xC3\xA9/x.bin", "https://cdn.test/b/caf%C3%A9/x.bin"},
      {"a+b%c/A-Z_0.9~", "https://cdn.test/b/a%2Bb%25c/A-Z_0.9~"},
      {"q?x=1&y", "https://cdn.test/b/q%3Fx%3D1%26y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The base already ends in a slash, so the expected URLs show the path appended with no slash
    // added or dropped.
    EXPECT_EQ(file_url("https://cdn.test/b/", c.path), c.url);
  }
}

TEST(RetryDelay, GrowsThenStaysAtTheLastDelay) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const std::vector<milliseconds> delays{seconds(5), seconds(10), seconds(20), seconds(40), seconds(60)};
  const std::vector<milliseconds> expected{seconds(5), seconds(10), seconds(20), seconds(40), seconds(60), seconds(60)};
  // Index 5 is past the list's last entry, so the last delay, 60 s, repeats for it.
  for (std::size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(retry_delay(delays, n), expected[n]) << n;
  // An empty list still yields a 5 s wait rather than zero.
  EXPECT_EQ(retry_delay({}, 3), seconds(5));
}

}  // namespace file_url_test
}  // namespace vantor
