#pragma once

// Small stateless helpers that every part of the launcher shares: the https address check, the
// atomic file write, version comparison, the player's texts for ages, dates, sizes and
// durations, the cleaner for texts from the service, field readers for service answers, hex
// and HMAC-SHA256. They never log; any thread may call them.
//
// Each of these exists once in the code base: call it rather than writing another.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "platform/files.h"

namespace vantor {

// ---- Unicode -------------------------------------------------------------------------------

// The Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);

// Decodes the UTF-8 character starting at `pos` and advances `pos` past it. A malformed
// sequence gives U+FFFD and advances past its longest valid-looking start (at least one byte).
[[nodiscard]] char32_t decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

[[nodiscard]] bool is_valid_utf8(std::string_view text);
// `text` with every malformed UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);

// `text` without Unicode white space at either end.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);

// A C0 or C1 control character: below U+0020, or U+007F to U+009F.
[[nodiscard]] constexpr bool is_control_char(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// ---- ASCII ---------------------------------------------------------------------------------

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

// ---- Addresses -----------------------------------------------------------------------------

enum class LoopbackHttp {
  Refused,  // only https
  Allowed,  // http is also taken for localhost, 127.0.0.1 and ::1 (test servers)
};

// Judges an address as it stands (it is never rewritten). The error is a short refusal
// ("plain http is refused; only https") that callers put into their own sentences.
[[nodiscard]] std::expected<void, std::string> check_https_address(std::string_view address,
                                                                   LoopbackHttp loopback = LoopbackHttp::Refused);

// ---- Files ---------------------------------------------------------------------------------

using platform::FileAccess;

// Writes `bytes` to "{target}.tmp{pid}" (created anew: never through a link or into a file
// already there), flushes it to the disk and renames it over `target`, so a reader sees either
// the old file or the whole new one. Missing parent folders are created.
// Writes to one target from several threads of this process run one after the other; different
// targets never wait on each other. When the rename fails the temporary file is removed; when
// writing fails it is left behind.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                                         std::string_view bytes,
                                                                         FileAccess access = FileAccess::Default);

// ---- Versions ------------------------------------------------------------------------------

// "v1.2.3-beta" -> [1, 2, 3]: white space and leading lower-case 'v's removed, cut at '-' or
// '+', split at '.', at most 8 parts; a part that isn't a number counts as 0.
[[nodiscard]] std::vector<std::uint64_t> parse_version(std::string_view text);

// Compares part by part, a missing part counting as 0 (so 1.2 == 1.2.0, 1.10 > 1.9).
[[nodiscard]] std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// ---- The player's texts --------------------------------------------------------------------

// "Just now", "5 min ago", "3 h ago", "Yesterday", "4 days ago".
[[nodiscard]] std::string age_text(std::int64_t event_unix, std::int64_t now_unix);
// "5 Mar 2025" (UTC).
[[nodiscard]] std::string date_text(std::int64_t unix_seconds);
// "1023 B", "2 KB", "1.5 MB", "250 MB", "1.25 GB", "120 GB" (powers of 1024).
[[nodiscard]] std::string size_text(std::uint64_t bytes);
// "1:05".
[[nodiscard]] std::string minutes_seconds_text(std::uint64_t seconds);
// "45 s", "1 min 30 s", "25 h 1 min".
[[nodiscard]] std::string duration_text(std::uint64_t seconds);
// "1,234,567".
[[nodiscard]] std::string grouped_number_text(std::uint64_t number);

// Whole seconds since 1970 from the system clock (0 for a clock set before 1970).
[[nodiscard]] std::int64_t now_unix_seconds();

// The UTC calendar date of a Unix time (proleptic Gregorian, correct before 1970 too).
struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
};
[[nodiscard]] CivilDate civil_date(std::int64_t unix_seconds);

// ---- Texts and fields from the service -----------------------------------------------------

// Drops control characters (all below U+0020 but line feed, and U+007F..U+009F), keeps at most
// `max_chars` characters, then trims white space at both ends. Malformed UTF-8 becomes U+FFFD.
[[nodiscard]] std::string clean_server_text(std::string_view text, std::size_t max_chars);

// A text field cleaned with `max_chars`; a number field in decimal; anything else "".
[[nodiscard]] std::string json_text_field(const json::Value& value, std::string_view field, std::size_t max_chars);

// A signed 64-bit value, read leniently: an integer as it is (one above the signed range counts
// as a float), a float truncated toward zero after limiting it to ±9e18, a text holding an
// optional sign and decimal digits only (trimmed of Unicode white space; 0 when it overflows);
// 0 for anything else.
[[nodiscard]] std::int64_t read_i64_value(const json::Value& value);
// `read_i64_value` of an object's field; 0 when `value` is not an object or has no such field.
[[nodiscard]] std::int64_t read_i64_field(const json::Value& value, std::string_view field);

// ---- Bytes ---------------------------------------------------------------------------------

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string to_hex(std::string_view bytes);
// Hex digits (either case, no separators, even count) to bytes; nothing for anything else.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view hex);

using Sha256Digest = std::array<std::uint8_t, 32>;
// HMAC (RFC 2104) over SHA-256.
[[nodiscard]] Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

}  // namespace vantor
