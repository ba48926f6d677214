/*
 * Turns Unix times, byte counts, second counts and integers into the short English texts the
 * player sees, and builds an example install path from the home folder. Apart from the clock read
 * and the HOME lookup it is pure arithmetic; date_text rests on civil_date, and size_text on the
 * locale-free fixed_text.
 */
#include "base/player_texts.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/clock.h"
#include "platform/environment.h"

namespace vantor {

std::string age_text(std::int64_t event_unix, std::int64_t now_unix) {
  // Saturating, so that absurd stamps from the service can't overflow.
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now_unix, event_unix, &age)) {
    age = now_unix > event_unix ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  // A stamp in the future gives a negative age and so also reads "Just now". Each step floors:
  // 7199 seconds is "1 h ago", 90000 is "Yesterday", 172800 is "2 days ago".
  if (age < 60) return "Just now";
  if (age < 3600) return std::to_string(age / 60) + " min ago";
  if (age < 86400) return std::to_string(age / 3600) + " h ago";
  if (age < 172800) return "Yesterday";
  return std::to_string(age / 86400) + " days ago";
}

CivilDate civil_date(std::int64_t unix_seconds) {
  // Days since 1970 with floor division, then the civil-from-days algorithm over 400-year eras.
  std::int64_t days = unix_seconds / 86400;
  // Division truncates toward zero, so a time before 1970 needs one day less: -1 gives 0, then -1,
  // which is 31 Dec 1969.
  if (unix_seconds % 86400 < 0) --days;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  // The computed year starts in March, so January and February (mp 10 and 11) belong to the next
  // calendar year, hence the +1 below.
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {.year = year, .month = month, .day = day};
}

std::string date_text(std::int64_t unix_seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const CivilDate d = civil_date(unix_seconds);
  return std::to_string(d.day) + " " + kMonths[d.month - 1] + " " + std::to_string(d.year);
}

namespace {

// Fixed decimals, rounded to nearest with ties to even, independent of the C locale.
std::string fixed_text(double value, int decimals) {
  char buf[64];
  const auto [end, err] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (err != std::errc()) return "?";
  return std::string(buf, end);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  const auto b = static_cast<double>(bytes);
  if (bytes < kKiB) return std::to_string(bytes) + " B";
  // Rounding happens in fixed_text: 1536 bytes is 1.5 KiB, which ties to even and shows "2 KB";
  // the MB band keeps one decimal only below 10 MiB.
  if (bytes < kMiB) return fixed_text(b / kKiB, 0) + " KB";
  if (bytes < 10 * kMiB) return fixed_text(b / kMiB, 1) + " MB";
  if (bytes < kGiB) return fixed_text(b / kMiB, 0) + " MB";
  if (bytes < 100 * kGiB) return fixed_text(b / kGiB, 2) + " GB";
  return fixed_text(b / kGiB, 0) + " GB";
}

std::string minutes_seconds_text(std::uint64_t seconds) {
  const std::uint64_t rest = seconds % 60;
  // 65 gives "1:05"; the minutes are not capped, so 3725 gives "62:05".
  return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string duration_text(std::uint64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

std::string grouped_number_text(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that leaves a multiple of three digits after it: for
    // "1234567" that is before index 1 and 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::int64_t now_unix_seconds() {
  return system_clock().unix_seconds();
}

std::string example_install_path(const std::optional<std::filesystem::path>& home) {
  // A relative home would give a path that depends on the working folder, so it falls back to the
  // tilde form like a missing one.
  if (!home || !home->is_absolute()) return "~/Games/Vantor";
  return (*home / "Games" / "Vantor").string();
}

std::string example_install_path() {
  const auto home = platform::process_environment()("HOME");
  // An unset HOME and an empty one both count as no home folder.
  return example_install_path(home && !home->empty() ? std::optional<std::filesystem::path>(*home) : std::nullopt);
}

}  // namespace vantor
