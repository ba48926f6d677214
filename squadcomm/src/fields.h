#pragma once

// Lenient readers of single fields, shared by the voice service's answers and the relay's
// messages: they never fail, and a value of the wrong kind reads as its default.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace squadcomm {

// `text` without control characters (U+0000..U+001F, line feed included, and U+007F..U+009F),
// cut to its first `max_chars` remaining characters, then trimmed of Unicode white space.
// Malformed UTF-8 becomes U+FFFD.
[[nodiscard]] std::string clip_text(std::string_view text, std::size_t max_chars);

// The signed 64-bit field `key` of an object, 0 when missing or unreadable: an integer as it is
// (one beyond the range gives the largest value); a floating number only when finite and whole,
// saturated to the range; a text holding "+"/"-" and decimal digits, trimmed of white space.
[[nodiscard]] std::int64_t json_i64_field(const vantor::json::Value& value, std::string_view key);

}  // namespace squadcomm
