/*
 * Checks the player-facing formatters against tables of exact strings: relative ages, calendar
 * dates, byte sizes, clock and duration texts, and comma-grouped numbers. Each row pairs one input
 * with the one text it must give, and rows sit on both sides of every unit change.
 */
#include "base/player_texts.h"

#include <gtest/gtest.h>

namespace vantor {
namespace player_texts_test {

TEST(Texts, Age) {
  const std::int64_t now = 1'700'000'000;
  // The age is now minus then: negative ages and ages under 60 s read "Just now", then come
  // minutes, hours, "Yesterday" for one to two days, and then whole days rounded down, e.g. 864000
  // / 86400 = 10.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "Just now"},      {0, "Just now"},        {59, "Just now"},        {60, "1 min ago"},
      {3599, "59 min ago"},  {3600, "1 h ago"},      {86399, "23 h ago"},     {86400, "Yesterday"},
      {172799, "Yesterday"}, {172800, "2 days ago"}, {864000, "10 days ago"},
  };
  for (const auto& [age, text] : cases) {
    SCOPED_TRACE(age);
    EXPECT_EQ(age_text(now - age, now), text);
  }
  // A span wider than int64 is held at INT64_MAX instead of wrapping: 9223372036854775807 / 86400
  // = 106751991167300 whole days. The reversed span is negative and reads "Just now".
  EXPECT_EQ(age_text(INT64_MIN, INT64_MAX), "106751991167300 days ago");
  EXPECT_EQ(age_text(INT64_MAX, INT64_MIN), "Just now");
}

TEST(Texts, Date) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1 Jan 1970"},          {-1, "31 Dec 1969"},         {1741183389, "5 Mar 2025"},
      {951782400, "29 Feb 2000"}, {4107456000, "28 Feb 2100"}, {-62135596800, "1 Jan 1"},
  };
  for (const auto& [t, text] : cases) {
    SCOPED_TRACE(t);
    EXPECT_EQ(date_text(t), text);
  }
}

TEST(Texts, Size) {
  // The unit follows the raw byte count, so 1048575 rounds up to "1024 KB" instead of moving to
  // MB. Ties go to the even neighbour: 1.5 KB shows as 2 and 2.5 KB also shows as 2.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "2 KB"},
      {2560, "2 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {10485759, "10.0 MB"},
      {10485760, "10 MB"},
      {1073741823, "1024 MB"},
      {1073741824, "1.00 GB"},
      {1342177280, "1.25 GB"},
      {107374182399, "100.00 GB"},
      {107374182400, "100 GB"},
      {UINT64_MAX, "17179869184 GB"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(size_text(bytes), text);
  }
}

TEST(Texts, ClockDurationAndGroupedNumbers) {
  const std::pair<std::uint64_t, const char*> clock[] = {{0, "0:00"}, {65, "1:05"}, {600, "10:00"}, {3600, "60:00"}};
  for (const auto& [s, text] : clock) EXPECT_EQ(minutes_seconds_text(s), text) << s;

  const std::pair<std::uint64_t, const char*> durations[] = {
      {0, "0 s"}, {59, "59 s"}, {60, "1 min 0 s"}, {3599, "59 min 59 s"}, {3600, "1 h 0 min"}, {90061, "25 h 1 min"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(duration_text(s), text) << s;

  const std::pair<std::uint64_t, const char*> numbers[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {UINT64_MAX, "18,446,744,073,709,551,615"}};
  for (const auto& [n, text] : numbers) EXPECT_EQ(grouped_number_text(n), text) << n;
}

TEST(Texts, NowIsAfterThisCodeWasWritten) {
  EXPECT_GT(now_unix_seconds(), 1'700'000'000);
}

}  // namespace player_texts_test
}  // namespace vantor
