#include "base/ascii.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace vantor {
namespace ascii_test {

TEST(Ascii, CaseRulesTouchOnlyAsciiLetters) {
  // "É" and "é" are C3 89 and C3 A9: no byte of them may be lowered or matched as a letter.
  EXPECT_EQ(ascii_lower("Setup.EXE \xC3\x89[@Z]"), "setup.exe \xC3\x89[@z]");
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"HTTPS", "https", true}, {"Https", "hTTPs", true},        {"http", "https", false},
      {"@", "`", false},        {"\xC3\x89", "\xC3\xA9", false}, {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    EXPECT_EQ(equals_ascii_nocase(c.a, c.b), c.equal);
  }
  EXPECT_TRUE(ends_with_ascii_nocase("bin/Game.EXE", ".exe"));
  EXPECT_FALSE(ends_with_ascii_nocase("exe", ".exe"));
  EXPECT_TRUE(is_hex_digit('F') && is_hex_digit('a') && !is_hex_digit('g') && !is_hex_digit('\xC3'));
  EXPECT_TRUE(is_control_char(0x1F) && is_control_char(0x7F) && is_control_char(0x9F));
  EXPECT_FALSE(is_control_char(' ') || is_control_char(0xA0));
}

TEST(Texts, ReplaceAll) {
  EXPECT_EQ(replace_all("Wait {clock}, then {clock}.", "{clock}", "4:59"), "Wait 4:59, then 4:59.");
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");  // left to right, no overlap, no rescan
  EXPECT_EQ(replace_all("token token", "token", ""), " ");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

}  // namespace ascii_test
}  // namespace vantor
