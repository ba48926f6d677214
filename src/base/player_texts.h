#pragma once

// The player's texts for ages, dates, sizes, durations and numbers. They never log; any thread may call them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantor {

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

// A full path under the player's own home folder that shows how an install folder is written
// ("/home/ann/Games/Vantor"); with no home folder known, "~/Games/Vantor".
[[nodiscard]] std::string example_install_path(const std::optional<std::filesystem::path>& home);
// The same with HOME from the environment.
[[nodiscard]] std::string example_install_path();

// Whole seconds since 1970 from the system clock (0 for a clock set before 1970).
[[nodiscard]] std::int64_t now_unix_seconds();

// The UTC calendar date of a Unix time (proleptic Gregorian, correct before 1970 too).
struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
};
[[nodiscard]] CivilDate civil_date(std::int64_t unix_seconds);

}  // namespace vantor
