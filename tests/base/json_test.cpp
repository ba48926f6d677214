/*
 * Tests the JSON readers and writers. parse_strict refuses repeated keys, trailing text, NUL
 * bytes, a leading byte-order mark and deep nesting. The streaming readers must refuse exactly the
 * same texts with the same message. Otherwise they hand one top-level member's array items or
 * object members to a callback and return the rest with that member emptied. parse_answer lets a
 * later repeated key win, and parse_document does the same while noting each repeat by JSON
 * pointer. Record-based decoding, compact dumping, the wiped dump that leaves no freed copy of a
 * password, and wipe_texts are checked last.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/wipe.h"
#include "support/freed_blocks.h"

namespace vantor::json {
namespace json_test {

// One table row: the text to read and, when it must be refused, a fragment its error has to
// contain.
struct ParseCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: parses
};

// 300 opening brackets and no closers: the row expects the depth error rather than a syntax error,
// so the limit is met before the missing closers are.
const std::string kDeep(300, '[');

class ParseStrict : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseStrict, Case) {
  const auto& c = GetParam();
  auto v = parse_strict(c.text);
  if (c.error == nullptr) {
    EXPECT_TRUE(v.has_value()) << v.error();
  } else {
    ASSERT_FALSE(v.has_value());
    // Only the fragment is pinned, so the rest of the message may change without breaking the row.
    EXPECT_NE(v.error().find(c.error), std::string::npos) << v.error();
  }
}

// Repeated keys are refused at any depth, but only within one object; whitespace after the value
// is allowed, anything else after it is not.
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

// items defaults to empty and rest to null, so rows that must be refused give only a name, a text
// and an error.
struct StreamCase {
  const char* name;
  std::string text;
  const char* error;  // nullptr: parses
  // What the streamed member's items and the rest come out as, when the text parses.
  std::vector<Value> items = {};
  Value rest = nullptr;
};

class ParseStrictStreaming : public testing::TestWithParam<StreamCase> {};

// The streaming reader refuses exactly what the strict reader refuses, with the same text, and
// what it accepts is the strict reader's value with the member's items taken out in order.
TEST_P(ParseStrictStreaming, Case) {
  const auto& c = GetParam();
  std::vector<Value> items;
  // Collects each streamed item in the order the reader hands them over.
  const std::function<void(Value &&)> take = [&](Value&& item) { items.push_back(std::move(item)); };
  auto streamed = parse_strict_streaming(c.text, "files", take);
  // The same text through the whole-document reader, the yardstick the streamed result is held to.
  auto whole = parse_strict(c.text);
  if (c.error != nullptr) {
    ASSERT_FALSE(streamed.has_value());
    EXPECT_NE(streamed.error().find(c.error), std::string::npos) << streamed.error();
    ASSERT_FALSE(whole.has_value());
    // Equal messages, not merely both failing: a caller can't tell which reader refused.
    EXPECT_EQ(streamed.error(), whole.error());
    return;
  }
  ASSERT_TRUE(streamed.has_value()) << streamed.error();
  EXPECT_EQ(items, c.items);
  EXPECT_EQ(*streamed, c.rest);
  ASSERT_TRUE(whole.has_value());
  // Only when the whole value has a top-level array named files must that array equal the streamed
  // items; the other rows skip this check.
  if (whole->is_object() && whole->contains("files") && (*whole)["files"].is_array()) {
    EXPECT_EQ((*whole)["files"], Value(c.items));
  }
}

// Builds an array nested depth deep: the loop wraps depth minus one times, so depth 1 gives [] and
// depth 3 gives [[[]]]; depth 0 or below also gives [].
Value nested_arrays(int depth) {
  Value v = Value::array();
  for (int i = 1; i < depth; ++i) v = Value::array({std::move(v)});
  return v;
}

// The outer object and the files array add two levels above the item, so 254 nested arrays is the
// deepest item accepted, and 255 is refused with the strict reader's depth error.
const std::string kDeepItem = R"({"files":[)" + std::string(254, '[') + std::string(254, ']') + "]}";
const std::string kTooDeepItem = R"({"files":[)" + std::string(255, '[') + std::string(255, ']') + "]}";

// Only the root object's own files member is streamed: the one under z, a files that is no array,
// and one inside a root array all stay in the rest. A repeated files is refused even when the
// second is no array. The NUL sits at offset 11, just after the first item's opening quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStrictStreaming,
    testing::Values(
        StreamCase{"items_in_order",
                   R"({"a":1,"files":[{"p":"x","s":[1,2]},3,null,[{}]],"z":{"files":[9]}})",
                   nullptr,
                   {Value{{"p", "x"}, {"s", {1, 2}}}, 3, nullptr, Value::array({Value::object()})},
                   Value{{"a", 1}, {"files", Value::array()}, {"z", {{"files", {9}}}}}},
        StreamCase{"empty_array", R"({"files":[]})", nullptr, {}, Value{{"files", Value::array()}}},
        StreamCase{"not_an_array_stays", R"({"files":{"a":[1]}})", nullptr, {}, Value{{"files", {{"a", {1}}}}}},
        StreamCase{"root_array_not_streamed", R"([{"files":[1]}])", nullptr, {}, Value::array({Value{{"files", {1}}}})},
        StreamCase{"deepest_item", kDeepItem, nullptr, {nested_arrays(254)}, Value{{"files", Value::array()}}},
        StreamCase{"too_deep_item", kTooDeepItem, "recursion limit"},
        StreamCase{"member_twice", R"({"files":[1],"files":[2]})", "duplicate field `files`"},
        StreamCase{"member_twice_second_not_array", R"({"files":[],"files":1})", "duplicate field `files`"},
        StreamCase{"duplicate_inside_item", R"({"files":[{"k":1,"k":2}]})", "duplicate field `k`"},
        StreamCase{"cut_inside_item", R"({"files":[{"k":1},{"k")", "syntax error"},
        StreamCase{"cut_after_items", R"({"files":[1,2])", "syntax error"},
        StreamCase{"trailing_after", R"({"files":[1]} x)", "trailing characters"},
        StreamCase{"nul_in_item", std::string(R"({"files":[")") + '\0' + R"("]})", "a NUL byte at byte 11"},
        StreamCase{"byte_order_mark", "\xEF\xBB\xBF{\"files\":[]}", "a byte-order mark before the value"},
        StreamCase{"bad_escape_in_item", R"({"files":["\q"]})", "syntax error"}),
    [](const auto& info) { return info.param.name; });

struct MemberCase {
  const char* name;
  std::string text;
  const char* error;  // nullptr: parses
  // The streamed member's members in the order of the text, and the rest, when the text parses.
  std::vector<std::pair<std::string, Value>> members = {};
  Value rest = nullptr;
};

class ParseStrictStreamingMembers : public testing::TestWithParam<MemberCase> {};

// As with the items of an array: refused with the strict reader's text, or the strict reader's
// value with the member's members taken out in the order of the text. A key the streamed object
// gives twice is the taker's to refuse, so it gets both.
TEST_P(ParseStrictStreamingMembers, Case) {
  const auto& c = GetParam();
  std::vector<std::pair<std::string, Value>> members;
  // Keeps keys and values side by side, so both repeated keys and their order in the text stay
  // visible.
  const std::function<void(std::string&&, Value &&)> take = [&](std::string&& key, Value&& value) {
    members.emplace_back(std::move(key), std::move(value));
  };
  auto streamed = parse_strict_streaming_members(c.text, "files", take);
  if (c.error != nullptr) {
    ASSERT_FALSE(streamed.has_value());
    EXPECT_NE(streamed.error().find(c.error), std::string::npos) << streamed.error();
    const auto whole = parse_strict(c.text);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(streamed.error(), whole.error());
    return;
  }
  ASSERT_TRUE(streamed.has_value()) << streamed.error();
  EXPECT_EQ(members, c.members);
  EXPECT_EQ(*streamed, c.rest);
}

// Members come out in text order, not sorted. A key repeated inside the streamed object reaches
// the taker twice, while a repeat anywhere else, or of files itself, is still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStrictStreamingMembers,
    testing::Values(MemberCase{"members_in_text_order",
                               R"({"a":1,"files":{"b":{"size":1,"p":[1]},"a":[1,2],"c":null},"z":{"files":{"k":1}}})",
                               nullptr,
                               {{"b", Value{{"size", 1}, {"p", {1}}}}, {"a", Value{1, 2}}, {"c", nullptr}},
                               Value{{"a", 1}, {"files", Value::object()}, {"z", {{"files", {{"k", 1}}}}}}},
                    MemberCase{"key_twice_reaches_the_taker",
                               R"({"files":{"k":1,"k":2}})",
                               nullptr,
                               {{"k", 1}, {"k", 2}},
                               Value{{"files", Value::object()}}},
                    MemberCase{
                        "not_an_object_stays", R"({"files":[{"a":1}]})", nullptr, {}, Value{{"files", {{{"a", 1}}}}}},
                    MemberCase{"member_twice", R"({"files":{},"files":{}})", "duplicate field `files`"},
                    MemberCase{"duplicate_inside_a_member", R"({"files":{"k":{"a":1,"a":2}}})", "duplicate field `a`"},
                    MemberCase{"cut_inside_a_member", R"({"files":{"k":{"a")", "syntax error"},
                    MemberCase{"trailing_after", R"({"files":{"k":1}} x)", "trailing characters"}),
    [](const auto& info) { return info.param.name; });

// The later value replaces the earlier one whole: k becomes [2], and nothing of the object with
// deep is merged into it.
TEST(ParseAnswer, ARepeatedKeyKeepsItsLaterValueAndEverythingElseStaysStrict) {
  const auto repeated = parse_answer(R"({"a":1,"x":{"k":{"deep":1},"k":[2]},"a":3})");
  ASSERT_TRUE(repeated.has_value()) << repeated.error();
  EXPECT_EQ(*repeated, (Value{{"a", 3}, {"x", {{"k", {2}}}}}));

  // Trailing text, empty input and nesting past the limit are still refused by parse_answer.
  for (const char* text : {R"({"a":1} x)", "", kDeep.c_str()}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_answer(text).has_value(), false);
  }
}

// An error says where the text goes wrong, never what it holds: a service's answer that is no
// JSON may hold anything, a token it echoes among it.
TEST(ParseAnswer, AnErrorQuotesNothingOfTheText) {
  // One text has a control character inside a string, the other ends inside one. Neither error may
  // repeat the string's letters, and each must begin with the position.
  for (const std::string& text : {std::string("{\"a\":\"Zk81q0xTok\x01\"}"), std::string("{\"a\":\"Zk81q0xTok")}) {
    const auto parsed = parse_answer(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().find("Zk81"), std::string::npos) << parsed.error();
    EXPECT_TRUE(parsed.error().starts_with("parse error at line 1, column ")) << parsed.error();
  }
}

// A body written by appending moves to a bigger buffer now and then; the one it leaves may hold
// the password written into it. The wiped dump writes the same bytes and leaves nothing behind.
TEST(DumpCompactWiped, WritesTheSameTextAndLeavesNoFreedCopy) {
  // Under a sanitizer's allocator the freed blocks can't be inspected, so the whole test is
  // skipped.
  if (!test::FreedBlockWatch::available()) GTEST_SKIP() << "a sanitizer's allocator: freed blocks can't be watched";
  const std::string password = "correct horse battery staple";
  const struct {
    const char* name;
    Value body;
  } cases[] = {
      {"the sign-in's body", {{"login", "rook"}, {"password", password}, {"remember", true}}},
      {"a long body of every kind",
       {{"code", password}, {"ticket", std::string(300, 't')}, {"n", -12.5}, {"list", {1, nullptr, "\u00e9\"\n"}}}},
      {"a text alone", Value(password)},
      {"an empty object", Value::object()},
      {"invalid UTF-8", Value("bad \xff byte \xc3\xa9")},
  };
  // Set from the first row alone. The check after the loop uses it to show that the plain dump
  // does leave a copy, which is what gives the zero counts below their meaning.
  std::size_t sign_in_left = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain;
    {
      // The watch looks for the password in blocks freed while it lives, so it is read inside this
      // scope, before it ends.
      const test::FreedBlockWatch watch({password});
      plain = dump_compact(c.body);
      if (&c == &cases[0]) sign_in_left = watch.blocks_holding(password);
    }
    {
      const test::FreedBlockWatch watch({password});
      std::string wiped = dump_compact_wiped(c.body);
      // The wiped dump must write exactly the same text as the plain one.
      EXPECT_EQ(wiped, plain);
      wipe_text(wiped);
      // Zero: no block freed while the wiped dump grew its buffer still holds the password.
      EXPECT_EQ(watch.blocks_holding(password), 0u);
    }
    // plain is wiped before it is freed at the end of the iteration, so its copy of the password
    // doesn't linger in freed memory for the next row's watches.
    wipe_text(plain);
  }
  // The premise: the sign-in's body, dumped plainly, leaves the password in a freed block.
  EXPECT_GE(sign_in_left, 1u);
}

// A request body's texts, however deep, are emptied; the rest of it stays as it was.
TEST(WipeTexts, EmptiesEveryTextAndLeavesTheRest) {
  // Texts nested in arrays and objects are emptied too; keys, numbers and booleans keep their
  // values.
  Value body = {{"password", "hunter22"}, {"list", {1, "code-123456", {{"token", "t0k3n-abc"}}}}, {"on", true}};
  wipe_texts(body);
  EXPECT_EQ(body, (Value{{"password", ""}, {"list", {1, "", {{"token", ""}}}}, {"on", true}}));
}

TEST(ParseStrict, ANulByteOrAByteOrderMarkIsRefusedByEveryReader) {
  // This value is 18 bytes, so a NUL right after it sits at offset 18, whether junk follows it or
  // not.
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
    // Both readers share one signature, so one loop feeds each and demands the exact same message
    // from both.
    for (auto* reader : {&parse_strict, &parse_answer}) {
      auto v = reader(c.text);
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), c.error);
    }
    // parse_document returns a different type, so it is checked on its own, but against the same
    // messages.
    const auto doc = parse_document(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error(), c.error);
  }
  // Inside a string the byte-order mark's character is text like any other.
  EXPECT_TRUE(parse_strict("{\"a\":\"\xEF\xBB\xBF\"}").has_value());
}

TEST(ParseDocument, NotesEachRepeatedMemberByItsPointer) {
  // The last value of a repeated key wins, and each repeat is noted as a JSON pointer, with slash
  // written ~1 and tilde ~0. The deep repeat is listed first because the text reaches it before k
  // is repeated.
  const auto doc = parse_document(R"({"a":1,"x":[{"k":1},{"k":{"deep":1,"deep":2},"k":[2]}],"a/~b":0,"a/~b":3,"a":4})");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(doc->value, (Value{{"a", 4}, {"x", {{{"k", 1}}, {{"k", {2}}}}}, {"a/~b", 3}}));
  EXPECT_EQ(doc->repeated, (std::vector<std::string>{"/x/1/k/deep", "/x/1/k", "/a~1~0b", "/a"}));
  // is_repeated answers by pointer: the k of the first array item was given only once.
  EXPECT_TRUE(doc->is_repeated("/x/1/k"));
  EXPECT_FALSE(doc->is_repeated("/x/0/k"));

  // Strict otherwise: nothing after the value, no byte-order mark before it, bounded nesting.
  for (const std::string& text : {std::string(R"({"a":1} x)"), std::string(""), std::string("\xEF\xBB\xBF{}")}) {
    EXPECT_FALSE(parse_document(text).has_value()) << text;
  }
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // max_depth is inclusive: 128 nested arrays pass at a limit of 128 and 129 are refused. The
  // default limit, kMaxDepth, passes at its own value.
  EXPECT_TRUE(parse_document(nested(128), {.max_depth = 128}).has_value());
  EXPECT_FALSE(parse_document(nested(129), {.max_depth = 128}).has_value());
  EXPECT_TRUE(parse_document(nested(kMaxDepth)).has_value());
}

TEST(ParseDocument, BoundsWhatRepeatsDeepDownCost) {
  // 100 levels of 10 KB keys give 1 MB pointers: a text can't repeat a key down there more than a
  // few times over before it is refused, rather than turn 2 MB into gigabytes of pointers.
  const std::string key = "\"" + std::string(10'000, 'k') + "\":";
  // 100 nested objects, each opened with the same 10,000-character key.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "{" + key;
  // Closes the deep chain with an innermost object holding a, repeated the given number of extra
  // times, followed by the 100 outer braces.
  auto with_repeats = [&](int repeats) {
    std::string text = deep + "{\"a\":0";
    for (int i = 0; i < repeats; ++i) text += ",\"a\":0";
    return text + "}" + std::string(100, '}');
  };
  const auto few = parse_document(with_repeats(2));
  ASSERT_TRUE(few.has_value()) << few.error();
  ASSERT_EQ(few->repeated.size(), 2u);
  // Each pointer is 100 segments of a slash plus 10,000 characters, then /a: 100 × 10,001 + 2 =
  // 1,000,102 characters.
  EXPECT_EQ(few->repeated[0].size(), 100 * 10'001 + 2);
  const auto many = parse_document(with_repeats(100'000));
  // Kept, 100,000 repeats would come to about 10^11 bytes of pointers; the reader stops with this
  // fixed message instead.
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error(), "too many repeated keys");
}

struct Rec {
  std::string name;
  std::uint64_t size = 0;
  std::uint8_t small = 0;
  std::optional<std::string> note;
  std::vector<std::int32_t> list;
};

// Reads every field first and asks finish only afterwards; out is returned only when finish
// reports no problem. small falls back to 7 when absent, and note's nested optional accepts null.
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

// The full u64 range is accepted, while one past it is read as a floating-point number and refused
// as such. Integers written with a fraction or an exponent are refused too. 256 and 2^31 are each
// one past the u8 and i32 ranges. Null is refused for a plain optional field and for a list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRead,
    testing::Values(
        RecordCase{"full", R"({"name":"a","size":18446744073709551615,"small":255,"note":null,"list":[-1]})", nullptr},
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
  // Keys come out sorted at every level, with no spaces.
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
  // out starts as x, so the check also shows that append_string appends rather than replaces. The
  // rows cover escapes, control bytes, DEL, and valid, broken and cut-off UTF-8.
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string out = "x";
    append_string(out, text);
    EXPECT_EQ(out, "x" + dump_compact(Value(text)));
  }
}

}  // namespace json_test
}  // namespace vantor::json
