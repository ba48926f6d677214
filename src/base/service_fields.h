#pragma once

// Texts and fields from the service: the one cleaner for texts the service sends, and
// lenient readers of single fields of its answers. They never log; any thread may call them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace vantor {

// The most characters of an error code from the service that the launcher keeps.
inline constexpr std::size_t kMaxCodeLength = 48;

// Drops control characters (all below U+0020 but line feed, and U+007F..U+009F) and tidies the
// invisible direction controls (`tidy_direction_controls`), keeps at most `max_chars`
// characters without cutting one as a reader sees it (`first_chars`), then trims white space at
// both ends. Malformed UTF-8 becomes U+FFFD.
[[nodiscard]] std::string clean_server_text(std::string_view text, std::size_t max_chars);

// The member `field` of an object; none when `value` is not an object or has no such member.
[[nodiscard]] const json::Value* find_field(const json::Value& value, std::string_view field);

// A text field cleaned with `max_chars`; a number field in decimal; anything else "".
[[nodiscard]] std::string json_text_field(const json::Value& value, std::string_view field, std::size_t max_chars);

// A signed 64-bit value, read leniently: an integer as it is (one above the signed range counts
// as a float), a float truncated toward zero after limiting it to ±9e18, a text holding an
// optional sign and decimal digits only (trimmed of Unicode white space; 0 when it overflows);
// 0 for anything else.
[[nodiscard]] std::int64_t read_i64_value(const json::Value& value);
// `read_i64_value` of an object's field; 0 when `value` is not an object or has no such field.
[[nodiscard]] std::int64_t read_i64_field(const json::Value& value, std::string_view field);

}  // namespace vantor
