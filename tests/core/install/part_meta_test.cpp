/*
 * Checks the text form of a part record. Encoding writes the keys in a fixed order, and decoding
 * gives the same record back. new_part_meta drops an ETag that would push the text past
 * kPartMetaLimit. Decoding refuses any text that is not one whole, well-formed record.
 */
#include "core/install/part_meta.h"

#include <gtest/gtest.h>

namespace vantor {
namespace part_meta_test {

TEST(PartMeta, WritesItsKeysInOrderAndReadsThemBack) {
  const PartMeta meta{.etag = "\"abc\"", .size = 5000, .md5 = "d41d", .sha256 = ""};
  const std::string text = encode_part_meta(meta);
  EXPECT_EQ(text, R"({"etag":"\"abc\"","size":5000,"md5":"d41d","sha256":""})");
  auto back = decode_part_meta(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, meta);
}

TEST(PartMeta, ANewRecordKeepsItsETagOnlyWhileTheRecordFitsTheReadersLimit) {
  // room is what the limit leaves once a record with an empty ETag is written. The ETag's
  // characters here need no JSON escaping, so an ETag of room characters just fits, while one of
  // room + 1 is cleared to empty rather than cut.
  const std::size_t room = kPartMetaLimit - encode_part_meta(new_part_meta("", 5000, "d41d", "e3b0")).size();
  for (const std::size_t length : {std::size_t{0}, room, room + 1}) {
    SCOPED_TRACE(length);
    const PartMeta meta = new_part_meta(std::string(length, 'e'), 5000, "d41d", "e3b0");
    EXPECT_EQ(meta.etag.size(), length <= room ? length : 0u);
    EXPECT_LE(encode_part_meta(meta).size(), kPartMetaLimit);
    EXPECT_EQ(meta.size, 5000u);
  }
}

TEST(PartMeta, AnythingButTheWholeRecordIsNoRecord) {
  struct Case {
    const char* name;
    const char* text;
    const char* error_part;
  } cases[] = {
      {.name = "missing key", .text = R"({"etag":"","size":1,"md5":""})", .error_part = "missing field `sha256`"},
      {.name = "negative size", .text = R"({"etag":"","size":-1,"md5":"","sha256":""})", .error_part = "expected u64"},
      {.name = "fraction", .text = R"({"etag":"","size":1.5,"md5":"","sha256":""})", .error_part = "size"},
      {.name = "twice", .text = R"({"etag":"","etag":"","size":1,"md5":"","sha256":""})", .error_part = "duplicate"},
      {.name = "not an object", .text = "[]", .error_part = "struct PartMeta"},
      {.name = "cut short", .text = R"({"etag":"","si)", .error_part = ""},
      {.name = "empty", .text = "", .error_part = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto meta = decode_part_meta(c.text);
    ASSERT_FALSE(meta.has_value());
    // An empty error_part is found at position 0 of any error, so the last two cases check only
    // that decoding fails.
    EXPECT_NE(meta.error().find(c.error_part), std::string::npos) << meta.error();
  }
}

}  // namespace part_meta_test
}  // namespace vantor
