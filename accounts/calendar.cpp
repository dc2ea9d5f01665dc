// Gregorian calendar arithmetic.
#include "accounts/calendar.h"

bool IsLeapYear(int16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int month, int16_t year) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kLengths[month - 1];
}

// Counts whole 400-year cycles (146097 days each) so that the result is
// exact for any year, shifting the year to start in March so that the leap
// day falls at the end of it.
int64_t DaysSince1970(const CalendarDate& date) {
  const int64_t year = date.month <= 2 ? int64_t{date.year} - 1 : int64_t{date.year};
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;                                   // 0 to 399
  const int64_t monthFromMarch = date.month > 2 ? date.month - 3 : date.month + 9;  // 0 to 11
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;           // 0 to 365
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  constexpr int64_t kDaysFromYear0To1970 = 719468;  // 1 March of year 0 to 1 January 1970
  return era * 146097 + dayOfEra - kDaysFromYear0To1970;
}

uint32_t SecondsSince1970(int16_t year, int month, int day, int hour, int minute) {
  const int64_t seconds = DaysSince1970({year, month, day}) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60;
  if (seconds < 0) return 0;
  if (seconds > int64_t{UINT32_MAX}) return UINT32_MAX;
  return static_cast<uint32_t>(seconds);
}

// Walks month by month: while the rest does not fit in the current month,
// the days left in it are used up and the walk goes on from day 0 of the
// next month.
CalendarDate DateAfterDays(CalendarDate start, uint16_t days) {
  CalendarDate date = start;
  int32_t rest = days;
  while (date.day + rest > DaysInMonth(date.month, static_cast<int16_t>(date.year))) {
    rest -= DaysInMonth(date.month, static_cast<int16_t>(date.year)) - date.day;
    date.day = 0;
    if (date.month >= 12) {
      date.month = 1;
      ++date.year;
    } else {
      ++date.month;
    }
  }
  date.day += rest;
  return date;
}
