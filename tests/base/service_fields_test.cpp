/*
 * Checks how text from a server is cleaned and cut, and how JSON fields are read as integers or as
 * display text. clean_server_text drops control characters, turns bad bytes into U+FFFD, tidies
 * direction controls, cuts to a count of characters without splitting one, and trims outer
 * whitespace. json_text_field cleans string values the same way, and both readers fall back to 0
 * or "" for anything they cannot read.
 */
#include "base/service_fields.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace vantor {
namespace service_fields_test {

// ---- clean_server_text ---------------------------------------------------------------------

TEST(CleanServerText, Table) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::string mixed = "  a\tb\r\nc  ";
  // Controls go before the cut and outer spaces go after it. The mixed text becomes "  ab\nc  ", a
  // limit of 4 keeps "  ab", and trimming leaves "ab"; a limit of 2 keeps only the two spaces,
  // which gives "". The tab and carriage return go, but the line feed stays.
  const Case cases[] = {
      {mixed, 100, "ab\nc"},
      {mixed, 4, "ab"},
      {mixed, 2, ""},
      {mixed, 0, ""},
      {"", 10, ""},
      {"x\u0085y\u009f\x7fz\x01", 10, "xyz"},
      {"\u00e9t\u00e9 \u2603\u2603", 4, "\u00e9t\u00e9"},  // counts characters, not bytes
      {"\u3000 Hello \u2028", 50, "Hello"},
      {"bad\xff\xfe!", 10, "bad\uFFFD\uFFFD!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(clean_server_text(c.text, c.limit), c.expected);
  }
}

// A display name of a thousand invisible direction controls before its letters keeps its
// letters; a cut never splits a character.
TEST(CleanServerText, ControlsGiveWayToTheLettersAndTheCutKeepsCharactersWhole) {
  const auto times = [](std::string_view piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      text += piece;
    }
    return text;
  };
  const std::string rle = "\u202B";
  const std::string pdf = "\u202C";
  const std::string rlm = "\u200F";
  const std::string lri = "\u2066";
  const std::string flag = "\U0001F1EF\U0001F1F5";
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // A thousand marks collapse to one and unclosed isolates vanish before the 32-character cut, so
  // the name still fits. Embeddings past eight levels are dropped together with their closers. A
  // character that would cross the limit stays out whole, as the flag and the accented e show.
  const Case cases[] = {
      {"marks", times(rlm, 1000) + "Rook", 32, rlm + "Rook"},
      {"isolates never closed", times(lri, 1000) + "Rook", 32, "Rook"},
      {"deep embeddings", times(rle, 1000) + "Rook" + times(pdf, 1000), 32, times(rle, 8) + "Rook" + times(pdf, 8)},
      {"an embedding cut from its closer", rle + "abcdef" + pdf, 4, "abcd"},
      {"half a flag", "ab" + flag, 3, "ab"},
      {"a letter without its accent", "abe\u0301", 3, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_server_text(c.text, c.limit), c.expected);
  }
}

// ---- Field readers -------------------------------------------------------------------------

TEST(ReadI64Field, Table) {
  struct Case {
    const char* json;
    std::int64_t expected;
  };
  // Strings may carry outer spaces and one sign; any other text, or a string out of int64 range,
  // gives 0. JSON numbers are truncated toward zero, and numbers beyond int64 are held at plus or
  // minus 9e18 rather than at the int64 ends. Booleans, null, arrays, a missing key and a root
  // that is not an object all give 0.
  const Case cases[] = {
      {R"({"n": 42})", 42},
      {R"({"n": -42})", -42},
      {R"({"n": " -42 "})", -42},
      {R"({"n": "+7"})", 7},
      {R"({"n": "12abc"})", 0},
      {R"({"n": "-"})", 0},
      {R"({"n": ""})", 0},
      {R"({"n": "+-5"})", 0},
      {R"({"n": "-9223372036854775808"})", INT64_MIN},
      {R"({"n": "9223372036854775808"})", 0},
      {R"({"n": 9223372036854775807})", INT64_MAX},
      {R"({"n": 18446744073709551615})", 9'000'000'000'000'000'000},
      {R"({"n": 1e300})", 9'000'000'000'000'000'000},
      {R"({"n": -1e300})", -9'000'000'000'000'000'000},
      {R"({"n": 2.9})", 2},
      {R"({"n": -2.9})", -2},
      {R"({"n": true})", 0},
      {R"({"n": null})", 0},
      {R"({"n": [1]})", 0},
      {R"({"m": 5})", 0},
      {R"([5])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = json::parse_strict(c.json);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(read_i64_field(*v, "n"), c.expected);
  }
}

TEST(JsonTextField, Table) {
  // Booleans, objects, missing keys and a root that is not an object all give an empty text.
  const auto v = *json::parse_strict(R"({"s": "  hello\u0007 world ", "n": 123456, "f": 1.5, "b": true, "o": {}})");
  EXPECT_EQ(json_text_field(v, "s", 100), "hello world");
  EXPECT_EQ(json_text_field(v, "s", 7), "hello");   // leading spaces count, then go
  EXPECT_EQ(json_text_field(v, "n", 2), "123456");  // numbers are not cut
  EXPECT_EQ(json_text_field(v, "f", 10), "1.5");
  EXPECT_EQ(json_text_field(v, "b", 10), "");
  EXPECT_EQ(json_text_field(v, "o", 10), "");
  EXPECT_EQ(json_text_field(v, "missing", 10), "");
  EXPECT_EQ(json_text_field(json::Value("s"), "s", 10), "");
}

}  // namespace service_fields_test
}  // namespace vantor
