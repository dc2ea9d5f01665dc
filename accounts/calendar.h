// Gregorian calendar arithmetic for the expiry dates of user records, which
// Renegade keeps as a 32-bit count of seconds since 1 January 1970 00:00 in
// local time (no time zone or daylight saving adjustment).
#pragma once

#include <cstdint>

// A calendar date.
struct CalendarDate {
  int32_t year;
  int32_t month;  // 1 to 12
  int32_t day;    // 1 to the length of the month
};

// The last midnight whose seconds count fits 32 bits: 7 February 2106.
constexpr uint32_t kLastStorableMidnight = 4294944000u;

// True for years divisible by 4, except centuries not divisible by 400.
bool IsLeapYear(int16_t year);

// Length of a month 1 to 12 (February 29 days in leap years); 0 for a month
// outside 1 to 12.
int DaysInMonth(int month, int16_t year);

// Days from 1 January 1970 to the date, negative before it; every Gregorian
// leap day before the date is counted.
int64_t DaysSince1970(const CalendarDate& date);

// Seconds from 1 January 1970 00:00 to the date and time. The 32-bit count
// runs to 7 February 2106 06:28:15; earlier moments give 0 and later ones
// 4294967295 rather than a wrapped value.
uint32_t SecondsSince1970(int16_t year, int month, int day, int hour, int minute);

// The date `days` days after the start date, stepping month by month.
CalendarDate DateAfterDays(CalendarDate start, uint16_t days);
