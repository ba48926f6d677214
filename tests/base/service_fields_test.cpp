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

// ---- Field readers -------------------------------------------------------------------------

TEST(ReadI64Field, Table) {
  struct Case {
    const char* json;
    std::int64_t expected;
  };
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
