/*
 * Pins the local-time helpers: fixed English date and clock text for a moment plus an offset in
 * seconds, offset labels, and the offset read from the TZ environment variable. The formatting
 * cases pass the offset in, so they give the same result on any machine. The LocalUtcOffset
 * fixture sets TZ for each case through ScopedEnv before it calls local_utc_offset. Extreme int64
 * moments and offsets check that adding the offset clamps rather than wraps.
 */
#include "core/tournaments/local_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/scoped_env.h"

namespace vantor::test {
namespace local_time_test {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(FormatDateTime, FixedEnglishForms) {
  const std::int64_t moment = 1'734'167'100;  // Sat 14 Dec 2024 09:05:00 UTC
  EXPECT_EQ(format_date_time(moment, 0), "Sat 14 Dec, 09:05");
  EXPECT_EQ(format_date_time_year(moment, 0), "Sat 14 Dec 2024, 09:05");
  EXPECT_EQ(format_clock_time(moment, 0), "09:05");

  EXPECT_EQ(format_date_time(0, 0), "Thu 1 Jan, 00:00");
  EXPECT_EQ(format_date_time_year(0, 0), "Thu 1 Jan 1970, 00:00");
  EXPECT_EQ(format_date_time(-1, 0), "Wed 31 Dec, 23:59");  // the day before, not a negative time
  EXPECT_EQ(format_date_time_year(-1, 0), "Wed 31 Dec 1969, 23:59");
  EXPECT_EQ(format_clock_time(59, 0), "00:00");  // seconds dropped, never rounded up
  // A positive offset moves the clock forward, so 0 plus 3600 is 01:00 on the same day, while
  // minus 60 crosses into the previous day.
  EXPECT_EQ(format_date_time(0, 3600), "Thu 1 Jan, 01:00");
  EXPECT_EQ(format_date_time(0, -60), "Wed 31 Dec, 23:59");
  EXPECT_EQ(format_date_time_year(951'782'400, 0), "Tue 29 Feb 2000, 00:00");
}

TEST(FormatDateTime, ExtremeMomentsSaturateInsteadOfWrapping) {
  const std::string largest = format_date_time_year(kMax, 0);
  const std::string smallest = format_date_time_year(kMin, 0);
  // kMax plus 3600 does not fit in int64, so the sum must clamp to kMax and give exactly its text;
  // the same holds on the negative side with kMin.
  EXPECT_EQ(format_date_time_year(kMax, 3600), largest);
  EXPECT_EQ(format_date_time_year(kMax - 10, kMax), largest);
  EXPECT_EQ(format_date_time_year(kMin, -3600), smallest);
  EXPECT_EQ(format_date_time_year(kMin + 10, kMin), smallest);
  // The pinned texts show that the year is printed in full, with more than four digits and a minus
  // sign when needed.
  EXPECT_EQ(largest, "Sun 4 Dec 292277026596, 15:30");
  EXPECT_EQ(smallest, "Sun 27 Jan -292277022657, 08:29");
}

TEST(UtcOffsetText, Table) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "UTC"},
      {3600, "UTC+1"},
      {-18000, "UTC\u22125"},
      {19800, "UTC+5:30"},
      {20700, "UTC+5:45"},
      {-12600, "UTC\u22123:30"},
      {30, "UTC+0"},
      {-30, "UTC\u22120"},
      {50400, "UTC+14"},
      {3659, "UTC+1"},
      {kMin, "UTC\u22122562047788015215:30"},
  };
  // 3659 is 1 hour, 0 minutes and 59 seconds, so the minutes are left out and the seconds dropped.
  // 30 and -30 keep their sign though they come to zero hours. kMin is the one offset whose
  // negation does not fit in int64.
  for (const auto& [offset, text] : cases) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(utc_offset_text(offset), text);
  }
  // The minus sign is U+2212, not the ASCII hyphen.
  EXPECT_EQ(utc_offset_text(-18000),
            "UTC\xE2\x88\x92"
            "5");
}

// Each case runs under its own zone; the zone before the test comes back afterwards.
class LocalUtcOffset : public ::testing::Test {
 protected:
  // local_utc_offset reads TZ at each call, so a test may call zone() more than once and each
  // later call sees the new zone.
  void zone(const char* tz) { env_.set("TZ", std::string(tz)); }
  ScopedEnv env_;
};

constexpr std::int64_t kWinter = 1'736'942'400;  // 15 Jan 2025 12:00 UTC
constexpr std::int64_t kSummer = 1'752'580'800;  // 15 Jul 2025 12:00 UTC

TEST_F(LocalUtcOffset, UtcIsZeroEverywhere) {
  zone("UTC");
  for (std::int64_t t : {std::int64_t{0}, kWinter, kSummer, std::int64_t{-5'000'000'000}}) {
    EXPECT_EQ(local_utc_offset(t), 0) << t;
  }
}

TEST_F(LocalUtcOffset, FollowsDaylightSaving) {
  zone("America/New_York");
  // -18000 is five hours west and -14400 four, the summer shift.
  EXPECT_EQ(local_utc_offset(kWinter), -18000);
  EXPECT_EQ(local_utc_offset(kSummer), -14400);
  EXPECT_EQ(utc_offset_text(local_utc_offset(kWinter)), "UTC\u22125");
  zone("Europe/Berlin");
  EXPECT_EQ(local_utc_offset(kSummer) - local_utc_offset(kWinter), 3600);
}

// Without the zone data this zone would silently read as UTC.
TEST_F(LocalUtcOffset, QuarterHourZone) {
  zone("Asia/Kathmandu");
  const std::int64_t offset = local_utc_offset(kWinter);
  // 20700 is 5 × 3600 + 45 × 60, five hours forty-five.
  EXPECT_EQ(offset, 20700);
  EXPECT_EQ(utc_offset_text(offset), "UTC+5:45");
  // kWinter is 12:00 UTC, so adding 5:45 gives 17:45.
  EXPECT_EQ(format_clock_time(kWinter, offset), "17:45");
}

TEST_F(LocalUtcOffset, OutsideTheYears1601To30000IsZero) {
  zone("Asia/Kathmandu");
  const std::int64_t in_1600 = -11'676'096'000;   // 1 Jan 1600
  const std::int64_t in_30001 = 884'572'963'200;  // 1 Jan 30001
  EXPECT_EQ(local_utc_offset(in_1600), 0);
  EXPECT_EQ(local_utc_offset(in_30001), 0);
  EXPECT_EQ(local_utc_offset(kMax), 0);
  EXPECT_EQ(local_utc_offset(kMin), 0);
  // 366 days back from 1 Jan 30001 is 1 Jan 30000, since 30000 is a leap year, so a moment in the
  // last year of the range still gets a real offset.
  EXPECT_NE(local_utc_offset(in_30001 - 86400 * 366), 0);  // in the year 30000
}

TEST_F(LocalUtcOffset, MoreThanEighteenHoursAwayIsZero) {
  // A POSIX zone rule 20 hours west of Greenwich: beyond what any real zone uses.
  zone("XXX+20");
  // In a POSIX TZ rule a positive number means west of Greenwich, so XXX+20 would be -72000
  // seconds.
  EXPECT_EQ(local_utc_offset(kWinter), 0);
  zone("XXX+18");
  // Exactly 18 hours, -64800 seconds, is still accepted, so the limit is inclusive.
  EXPECT_EQ(local_utc_offset(kWinter), -64800);
}

}  // namespace local_time_test
}  // namespace vantor::test
