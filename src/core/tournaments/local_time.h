#pragma once

// Tournament times on the player's clock: the local offset from UTC at a moment, the offset as
// text, and three fixed English forms of a moment. A moment is a Unix time in seconds (UTC); an
// offset is seconds added to it for the local wall clock. Callers pass the offset in force at
// the moment shown (`local_utc_offset` of that moment), so a time after a daylight-saving
// change carries its own offset. Only `local_utc_offset` asks the system; the rest is pure.

#include <cstdint>
#include <string>

namespace vantor {

// The local offset at `unix_seconds`; 0 (UTC) for a moment outside the years 1601..30000, when
// the system can't convert it, or when the offset is more than 18 hours.
[[nodiscard]] std::int64_t local_utc_offset(std::int64_t unix_seconds);

// "UTC", "UTC+1", "UTC+5:45", "UTC−5" (with U+2212 MINUS SIGN); seconds below a minute are
// dropped, so 30 is "UTC+0".
[[nodiscard]] std::string utc_offset_text(std::int64_t offset);

// "Sat 14 Dec, 09:05". Seconds are dropped; moment + offset saturates at the 64-bit limits.
[[nodiscard]] std::string format_date_time(std::int64_t unix_seconds, std::int64_t offset);
// "Sat 14 Dec 2024, 09:05".
[[nodiscard]] std::string format_date_time_year(std::int64_t unix_seconds, std::int64_t offset);
// "09:05".
[[nodiscard]] std::string format_clock_time(std::int64_t unix_seconds, std::int64_t offset);

}  // namespace vantor
