/*
 * Turns a Unix time and an offset into English date and clock texts, and turns the offset itself
 * into text. `split` adds the offset with saturation, breaks the local seconds into a day count
 * and a time of day, and takes the calendar date from `civil_date`. The three public formatters
 * only join what `day_text` and `clock_text` make from that split. Only `local_utc_offset` asks
 * the platform, and it falls back to 0 when the moment or the platform's answer is out of range.
 */
#include "core/tournaments/local_time.h"

#include <limits>

#include "base/player_texts.h"
#include "platform/local_time.h"

namespace vantor {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMaxOffset = 18 * 3600;

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Overflow needs both operands to have the same sign, so the sign of b tells which limit was
// passed: 2^62 + 2^62 gives the maximum.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// A local moment split into its calendar date, weekday and time of day.
struct LocalMoment {
  CivilDate date;
  unsigned weekday = 0;  // 0 = Sunday
  unsigned hour = 0;
  unsigned minute = 0;
};

LocalMoment split(std::int64_t unix_seconds, std::int64_t offset) {
  const std::int64_t local = saturating_add(unix_seconds, offset);
  // Division truncates toward zero, so a moment before the epoch is moved back one day: local = -1
  // gives days -1 and time 86399, which is 23:59.
  std::int64_t days = local / kDay;
  std::int64_t time_of_day = local % kDay;
  if (time_of_day < 0) {
    time_of_day += kDay;
    --days;
  }
  // Day 0 is a Thursday (weekday 4); day -1 gives 3, Wednesday, after the sign correction.
  std::int64_t weekday = (days + 4) % 7;
  if (weekday < 0) weekday += 7;
  return {.date = civil_date(local),
          .weekday = static_cast<unsigned>(weekday),
          .hour = static_cast<unsigned>(time_of_day / 3600),
          .minute = static_cast<unsigned>(time_of_day % 3600 / 60)};
}

std::string two_digits(unsigned n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

std::string clock_text(const LocalMoment& m) {
  return two_digits(m.hour) + ":" + two_digits(m.minute);
}

std::string day_text(const LocalMoment& m) {
  // Indexes both tables directly, so weekday must be 0..6 and the date's month 1..12.
  return std::string(kDayNames[m.weekday]) + " " + std::to_string(m.date.day) + " " + kMonthNames[m.date.month - 1];
}

}  // namespace

std::int64_t local_utc_offset(std::int64_t unix_seconds) {
  const CivilDate date = civil_date(unix_seconds);
  // A moment outside these years never reaches the platform and reads as UTC.
  if (date.year < 1601 || date.year > 30000) return 0;
  const auto offset = platform::utc_offset_at(unix_seconds);
  if (!offset || *offset > kMaxOffset || *offset < -kMaxOffset) return 0;
  return *offset;
}

std::string utc_offset_text(std::int64_t offset) {
  if (offset == 0) return "UTC";
  // The magnitude as unsigned, so that the most negative offset has one too.
  const std::uint64_t magnitude =
      offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
  const std::uint64_t minutes = magnitude / 60;
  // The sign comes from the offset, while the number is in whole minutes, so 20700 (5:45) gives
  // "UTC+5:45" and 3600 gives "UTC+1" with no minutes part.
  std::string text = offset > 0 ? "UTC+" : "UTC\u2212";
  text += std::to_string(minutes / 60);
  if (minutes % 60 != 0) text += ":" + two_digits(static_cast<unsigned>(minutes % 60));
  return text;
}

std::string format_date_time(std::int64_t unix_seconds, std::int64_t offset) {
  const LocalMoment m = split(unix_seconds, offset);
  return day_text(m) + ", " + clock_text(m);
}

std::string format_date_time_year(std::int64_t unix_seconds, std::int64_t offset) {
  const LocalMoment m = split(unix_seconds, offset);
  return day_text(m) + " " + std::to_string(m.date.year) + ", " + clock_text(m);
}

std::string format_clock_time(std::int64_t unix_seconds, std::int64_t offset) {
  return clock_text(split(unix_seconds, offset));
}

}  // namespace vantor
