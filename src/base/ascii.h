#pragma once

// ASCII letters and digits, compared and changed without regard to the locale. They never log; any thread may call
// them.

#include <string>
#include <string_view>

namespace vantor {

// These look at ASCII letters and digits only; every other byte, UTF-8 included, is left as it
// is and never matches a letter.

[[nodiscard]] constexpr bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// 0-9, a-f and A-F.
[[nodiscard]] constexpr bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// `text` with A-Z turned into a-z.
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool equals_ascii_nocase(std::string_view a, std::string_view b);
[[nodiscard]] bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix);

// `text` with every occurrence of `from` replaced by `to`, left to right, never overlapping;
// an empty `from` changes nothing.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vantor
