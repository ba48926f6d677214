#pragma once

// The full Unicode lower-case mapping (through ICU) and counting characters rather than bytes.
// UTF-8 decoding and the White_Space set are in util.h.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor {

// The full Unicode lower-case mapping (language-neutral), so that "İ" becomes "i̇" and "ẞ"
// becomes "ß". Invalid UTF-8 sequences become U+FFFD first.
[[nodiscard]] std::string unicode_lower(std::string_view text);

// The first `count` characters (code points) of valid UTF-8 `text`.
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace vantor
