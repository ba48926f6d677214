/*
 * Checks how version strings are parsed and ordered. compare_versions is driven by a table of
 * pairs, and parse_version is called directly. The cases cover prefixes, suffixes, padding, the
 * eight-part limit and numbers too large for 64 bits.
 */
#include "base/versions.h"

#include <gtest/gtest.h>

namespace vantor {
namespace versions_test {

TEST(Versions, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  // Going by the rows, only a lowercase v is dropped, so V1.0 reads as 0.0 and sorts below 1.0.
  // Text after - or + is ignored. A part overflowing 64 bits, like 18446744073709551616, counts as
  // 0.
  const Case cases[] = {
      {"1.0.15", "1.0.16", std::strong_ordering::less},
      {"2", "1.99.99", std::strong_ordering::greater},
      {"1.0", "1", std::strong_ordering::equal},
      {"1.10", "1.9", std::strong_ordering::greater},
      {"1.0.15-beta", "1.0.15", std::strong_ordering::equal},
      {"1.0.15+build7", "1.0.15", std::strong_ordering::equal},
      {"1.2a", "1", std::strong_ordering::equal},
      {"V1.0", "1.0", std::strong_ordering::less},
      {"vv1.2", "1.2", std::strong_ordering::equal},
      {"  v1.2 ", "1.2.0", std::strong_ordering::equal},
      {"", "0", std::strong_ordering::equal},
      {"1.2.3.4.5.6.7.8.9", "1.2.3.4.5.6.7.8", std::strong_ordering::equal},
      {"18446744073709551615", "18446744073709551614", std::strong_ordering::greater},
      {"18446744073709551616", "0", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected);
  }
}

TEST(Versions, ParseKeepsEmptyParts) {
  EXPECT_EQ(parse_version("1."), (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(parse_version(" 1 . 2 .x"), (std::vector<std::uint64_t>{1, 2, 0}));
  EXPECT_EQ(parse_version("   "), (std::vector<std::uint64_t>{0}));
  // Nine parts go in and eight come out. The ninth is dropped, which is why the nine-part row
  // above equals its eight-part twin.
  EXPECT_EQ(parse_version("1.2.3.4.5.6.7.8.9").size(), 8u);
}

}  // namespace versions_test
}  // namespace vantor
