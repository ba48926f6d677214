/*
 * Checks the two JSON readers. `parse_strict` refuses repeated keys, while `parse_answer` keeps a
 * key's later value. Both refuse trailing text, empty input, nesting that is too deep, NUL bytes
 * and a leading byte-order mark. It then checks decoding into a record through `Record`, with
 * required fields, optional fields with defaults, exact integer ranges and error messages that
 * name the record. Last, it checks that dumps are compact with sorted keys and that
 * `append_string` writes exactly the bytes the serialiser would.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace vantor::json {
namespace {

struct ParseCase {
  const char* name;
  const char* text;
  // Expected as a substring of the error message, not as the whole message.
  const char* error;  // nullptr: parses
};

// 300 opening brackets, deeper than the readers allow, which they report as "recursion limit".
const std::string kDeep(300, '[');

class ParseStrict : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseStrict, Case) {
  const auto& c = GetParam();
  auto v = parse_strict(c.text);
  if (c.error == nullptr) {
    EXPECT_TRUE(v.has_value()) << v.error();
  } else {
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().find(c.error), std::string::npos) << v.error();
  }
}

// The case name becomes the test name, so it has to be a valid gtest name (letters, digits and
// underscores).
INSTANTIATE_TEST_SUITE_P(Cases, ParseStrict,
                         testing::Values(ParseCase{"object", R"({"a":1,"b":[1,2,{"c":null}]})", nullptr},
                                         ParseCase{"duplicate_top", R"({"a":1,"a":2})", "duplicate field `a`"},
                                         ParseCase{"duplicate_nested", R"({"x":{"k":1,"k":1}})", "duplicate field `k`"},
                                         ParseCase{"same_key_other_objects", R"([{"k":1},{"k":2}])", nullptr},
                                         ParseCase{"trailing", R"({"a":1} x)", "trailing characters"},
                                         ParseCase{"two_values", "1 2", "trailing characters"},
                                         ParseCase{"trailing_space_ok", "{} \n", nullptr},
                                         ParseCase{"empty", "", "syntax error"},
                                         ParseCase{"too_deep", kDeep.c_str(), "recursion limit"}),
                         [](const auto& info) { return info.param.name; });

TEST(ParseAnswer, ARepeatedKeyKeepsItsLaterValueAndEverythingElseStaysStrict) {
  // A later repeat replaces the earlier value even when the kinds differ: here x.k goes from an
  // object to an array.
  const auto repeated = parse_answer(R"({"a":1,"x":{"k":{"deep":1},"k":[2]},"a":3})");
  ASSERT_TRUE(repeated.has_value()) << repeated.error();
  EXPECT_EQ(*repeated, (Value{{"a", 3}, {"x", {{"k", {2}}}}}));

  // Apart from repeated keys, parse_answer fails on the same inputs as parse_strict: trailing
  // text, empty text and over-deep nesting.
  for (const char* text : {R"({"a":1} x)", "", kDeep.c_str()}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_answer(text).has_value(), false);
  }
}

TEST(ParseStrict, ANulByteOrAByteOrderMarkIsRefusedByBothReaders) {
  // The value is 18 bytes long, so a NUL right after it sits at zero-based byte 18.
  const std::string value = R"({"status":"ready"})";
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {value + std::string(1, '\0') + "junk", "a NUL byte at byte 18"},
      {value + std::string(1, '\0'), "a NUL byte at byte 18"},
      {"\xEF\xBB\xBF" + value, "a byte-order mark before the value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (auto* reader : {&parse_strict, &parse_answer}) {
      auto v = reader(c.text);
      ASSERT_FALSE(v.has_value());
      // Both readers must give exactly this message, not just one containing it.
      EXPECT_EQ(v.error(), c.error);
    }
  }
  // Inside a string the byte-order mark's character is text like any other.
  EXPECT_TRUE(parse_strict("{\"a\":\"\xEF\xBB\xBF\"}").has_value());
}

struct Rec {
  std::string name;
  std::uint64_t size = 0;
  std::uint8_t small = 0;
  std::optional<std::string> note;
  std::vector<std::int32_t> list;
};

// `small` defaults to 7 when absent. `note` and `list` may be left out. `finish` returns any error
// from the reads above, so it has to be checked before `out` is returned.
std::expected<Rec, std::string> decode(const Value& v) {
  Record r(v, "Rec");
  Rec out{.name = r.required<std::string>("name"),
          .size = r.required<std::uint64_t>("size"),
          .small = r.optional<std::uint8_t>("small", 7),
          .note = r.optional<std::optional<std::string>>("note"),
          .list = r.optional<std::vector<std::int32_t>>("list")};
  if (auto done = r.finish(); !done) return std::unexpected(done.error());
  return out;
}

struct RecordCase {
  const char* name;
  const char* text;
  const char* error;
};

class RecordRead : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordRead, Case) {
  const auto& c = GetParam();
  auto r = read<Rec>(c.text, decode);
  if (c.error == nullptr) {
    EXPECT_TRUE(r.has_value()) << r.error();
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
}

// 18446744073709551615 is the largest u64 and is accepted. One more is reported as floating point,
// the same as 1.0 and 1e3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRead,
    testing::Values(RecordCase{"full", R"({"name":"a","size":18446744073709551615,"small":255,"note":null,"list":[-1]})", nullptr},
                    RecordCase{"unknown_keys_ignored", R"({"name":"a","size":1,"zzz":true})", nullptr},
                    RecordCase{"missing", R"({"size":1})", "missing field `name`"},
                    RecordCase{"fraction", R"({"name":"a","size":1.0})", "floating point"},
                    RecordCase{"exponent", R"({"name":"a","size":1e3})", "floating point"},
                    RecordCase{"negative_unsigned", R"({"name":"a","size":-1})", "invalid value"},
                    RecordCase{"u8_range", R"({"name":"a","size":1,"small":256})", "expected u8"},
                    RecordCase{"beyond_u64", R"({"name":"a","size":18446744073709551616})", "floating point"},
                    RecordCase{"i32_range", R"({"name":"a","size":1,"list":[2147483648]})", "expected i32"},
                    RecordCase{"wrong_kind", R"({"name":5,"size":1})", "expected a string"},
                    RecordCase{"names_record", R"({"size":1})", "struct Rec"},
                    RecordCase{"null_for_a_plain_type", R"({"name":"a","size":1,"small":null})",
                               "invalid type: null, expected u8 for field `small`"},
                    RecordCase{"null_for_a_list", R"({"name":"a","size":1,"list":null})", "expected a sequence"},
                    RecordCase{"not_object", R"([1])", "expected struct Rec"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonDump, CompactSortedKeys) {
  auto v = parse_strict(R"({"b":1,"a":{"d":2,"c":"x"}})");
  ASSERT_TRUE(v);
  // Keys are sorted at every depth and no spaces are written.
  EXPECT_EQ(dump_compact(*v), R"({"a":{"c":"x","d":2},"b":1})");
}

TEST(JsonDump, AppendStringWritesTheSerialisersBytes) {
  const std::string cases[] = {
      "",
      "small/00/s00001.bin",
      "quote\"d and back\\slash",
      std::string("nul\0tab\tline\nbell\x07 esc\x1f", 23),
      "del \x7f stays",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae",
      "broken \xc3 \xff\xfe tail",
      "cut at the end \xe2\x82",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Starting from "x" checks that append_string appends to what is there instead of replacing
    // it.
    std::string out = "x";
    append_string(out, text);
    EXPECT_EQ(out, "x" + dump_compact(Value(text)));
  }
}

}  // namespace
}  // namespace vantor::json
