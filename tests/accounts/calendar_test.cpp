// Calendar arithmetic of the expiry dates.
#include <gtest/gtest.h>

#include <ctime>

#include "accounts/calendar.h"

namespace {

TEST(Calendar, LeapYears) {
  struct Case {
    int16_t year;
    bool leap;
  };
  // Century years are leap only when divisible by 400, so 1900 and 2100 fail while 1600, 2000 and
  // 2400 pass. Years 0, -4 and -100 hold the same rule at and below zero, and 32767 is the top of
  // int16_t.
  const Case cases[] = {{1900, false}, {1970, false}, {1996, true},  {2000, true}, {2023, false},
                        {2024, true},  {2100, false}, {2400, true},  {1600, true}, {0, true},
                        {-4, true},    {-100, false}, {32767, false}};
  for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(Calendar, MonthLengths) {
  const int common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(DaysInMonth(month, 2023), common[month - 1]) << month;
    EXPECT_EQ(DaysInMonth(month, 2024), month == 2 ? 29 : common[month - 1]) << month;
  }
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  // A month outside 1 to 12 has no days: the answer is 0, not a neighbouring month's length.
  EXPECT_EQ(DaysInMonth(0, 2024), 0);
  EXPECT_EQ(DaysInMonth(13, 2024), 0);
}

TEST(Calendar, SecondsSince1970KnownMoments) {
  struct Case {
    int16_t year;
    int month, day, hour, minute;
    uint32_t seconds;
  };
  // The two 1996 rows lie on either side of a leap day: they differ by 1728000 seconds, which is
  // 20 days, where a common year would give 19.
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0},           {1980, 1, 1, 0, 0, 315532800},
      {1996, 2, 10, 0, 0, 823910400},  {1996, 3, 1, 0, 0, 825638400},
      {2024, 1, 15, 0, 0, 1705276800}, {2024, 2, 29, 0, 0, 1709164800},
      {2024, 1, 15, 23, 59, 1705276800 + 23 * 3600 + 59 * 60},
      {2106, 2, 7, 0, 0, 4294944000u},  // the last midnight that fits
      {2106, 2, 7, 6, 28, 4294967280u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsSince1970(c.year, c.month, c.day, c.hour, c.minute), c.seconds)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
  }
}

TEST(Calendar, SecondsSince1970OutsideThe32BitRangeSaturate) {
  EXPECT_EQ(SecondsSince1970(1969, 12, 31, 23, 59), 0u);
  // One minute after the last row above, the count would be 4294967340. Kept in 32 bits it would
  // wrap to 44, a moment in 1970, so the result must stick at the maximum.
  EXPECT_EQ(SecondsSince1970(2106, 2, 7, 6, 29), UINT32_MAX);
  EXPECT_EQ(SecondsSince1970(2200, 1, 1, 0, 0), UINT32_MAX);
}

// Every midnight from 1970 to 2105 against the C library's own count, which
// catches a leap day counted in the wrong year or month.
TEST(Calendar, SecondsSince1970AgreesWithTimegmEveryDay) {
  CalendarDate date{1970, 1, 1};
  int checked = 0;
  // Stopping before 2106 keeps each midnight within 32 bits, so the cast of the expected value
  // below loses nothing.
  while (date.year < 2106) {
    // The empty braces zero the time of day, leaving midnight. timegm reads the fields as UTC, so
    // the machine's time zone has no effect.
    struct tm parts {};
    parts.tm_year = date.year - 1900;
    parts.tm_mon = date.month - 1;
    parts.tm_mday = date.day;
    const time_t expected = timegm(&parts);
    ASSERT_EQ(SecondsSince1970(static_cast<int16_t>(date.year), date.month, date.day, 0, 0),
              static_cast<uint32_t>(expected))
        << date.year << "-" << date.month << "-" << date.day;
    ASSERT_EQ(DaysSince1970(date) * 86400, static_cast<int64_t>(expected));
    date = DateAfterDays(date, 1);
    ++checked;
  }
  // 136 years of 365 days make 49640, plus 33 leap days (1972 to 2104, without 2100). A step that
  // skipped or repeated a date would change this count even where both conversions agree.
  EXPECT_EQ(checked, 49673);  // days from 1970-01-01 to 2106-01-01
}

TEST(Calendar, DateAfterDays) {
  struct Case {
    CalendarDate start;
    uint16_t days;
    CalendarDate expected;
  };
  // From 2023-03-01, 365 days end on 2024-02-29 because the leap day comes before the anniversary.
  // 65535 is the largest count a uint16_t holds.
  const Case cases[] = {
      {{2024, 1, 15}, 30, {2024, 2, 14}},   {{2024, 1, 31}, 29, {2024, 2, 29}},
      {{2023, 1, 31}, 29, {2023, 3, 1}},    {{2023, 12, 20}, 15, {2024, 1, 4}},
      {{2023, 3, 1}, 365, {2024, 2, 29}},   {{2024, 5, 17}, 0, {2024, 5, 17}},
      {{2024, 1, 31}, 1, {2024, 2, 1}},     {{2023, 12, 31}, 1, {2024, 1, 1}},
      {{2024, 2, 28}, 1, {2024, 2, 29}},    {{2024, 2, 29}, 1, {2024, 3, 1}},
      {{2000, 1, 1}, 65535, {2179, 6, 6}},
  };
  for (const Case& c : cases) {
    const CalendarDate got = DateAfterDays(c.start, c.days);
    EXPECT_EQ(got.year, c.expected.year) << c.start.year << "-" << c.start.month << "-" << c.start.day << " +" << c.days;
    EXPECT_EQ(got.month, c.expected.month) << c.start.year << "-" << c.start.month << "-" << c.start.day << " +" << c.days;
    EXPECT_EQ(got.day, c.expected.day) << c.start.year << "-" << c.start.month << "-" << c.start.day << " +" << c.days;
    // Checks the result through the inverse calculation, independently of the expected dates in
    // the table.
    EXPECT_EQ(DaysSince1970(got) - DaysSince1970(c.start), c.days);
  }
}

}  // namespace
