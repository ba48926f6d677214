/*
 * Checks is_valid_utf8 on valid and broken byte strings, and checks that to_valid_utf8 turns each
 * of them into valid UTF-8, whatever the input.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace vantor {
namespace utf8_test {

TEST(Utf8, ValidityAndRepair) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},         {"\u00e9\u2603\U0001F600", true},
      {"\uFFFD", true},        {"\xff", false},
      {"\xc3", false},         {"\xc0\xaf", false},
      {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(is_valid_utf8(text), valid);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(text)));
  }
  EXPECT_EQ(to_valid_utf8("a\xe2\x98"
                          "b"),
            "a\uFFFDb");  // a cut sequence is one replacement
}

}  // namespace utf8_test
}  // namespace vantor
