#pragma once

// UTF-8 and Unicode texts: decoding, checking, repairing, white space and control characters. They never log; any
// thread may call them.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor {

// The Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);

// Decodes the UTF-8 character starting at `pos` and advances `pos` past it. A malformed
// sequence gives U+FFFD and advances past its longest valid-looking start (at least one byte).
[[nodiscard]] char32_t decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
// Where the code point after (or before) the one at byte `at` starts; the text's end (or start)
// at the ends.
[[nodiscard]] std::size_t next_code_point(std::string_view text, std::size_t at);
[[nodiscard]] std::size_t previous_code_point(std::string_view text, std::size_t at);
// How many characters `text` holds as `decode_utf8` reads them (a malformed sequence is one).
[[nodiscard]] std::size_t code_point_count(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);
// `text` with every malformed UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);

// `text` without Unicode white space at either end.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);

// A byte that continues a UTF-8 sequence (so no character starts there).
[[nodiscard]] constexpr bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A C0 or C1 control character: below U+0020, or U+007F to U+009F.
[[nodiscard]] constexpr bool is_control_char(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace vantor
