// The clock: the machine's local date and time, and the settable clock's
// calendar arithmetic across days, months, years and leap days.
#include <gtest/gtest.h>
#include <time.h>

#include "platform/date_time.h"
#include "platform/standin_clock.h"

namespace {

// A moment as the door reads it, for comparing in one expectation.
struct Moment {
  int year, month, day, dayOfWeek, hour, minute, second;
  bool operator==(const Moment&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Moment& m) {
  return out << m.year << '-' << m.month << '-' << m.day << " (" << m.dayOfWeek << ") " << m.hour
             << ':' << m.minute << ':' << m.second;
}

// The moment of the clock service in force.
Moment Now() {
  platform::DosDate date = platform::GetDate();
  platform::DosTime time = platform::GetTime();
  return {date.year, date.month, date.day, date.dayOfWeek, time.hour, time.minute, time.second};
}

// The moment local time gives for a second since 1970.
Moment LocalMoment(time_t seconds) {
  tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Seconds since 1970 from the clock the machine's clock service reads
// (time() may read a coarser clock that lags it by a tick).
time_t Seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(LinuxClock, AnswersTheLocalDateAndTime) {
  time_t before = Seconds();
  Moment now = Now();
  time_t after = Seconds();
  EXPECT_TRUE(now == LocalMoment(before) || now == LocalMoment(after)) << now;
  EXPECT_LT(platform::GetTime().hundredths, 100);
}

// One step of the settable clock.
struct Step {
  Moment start;
  long long seconds;
  Moment expected;
};

TEST(FakeClock, AdvancesAcrossTheCalendar) {
  const Step steps[] = {
      {{2024, 2, 28, 0, 23, 59, 59}, 1, {2024, 2, 29, 4, 0, 0, 0}},     // leap day
      {{2023, 2, 28, 0, 23, 59, 59}, 1, {2023, 3, 1, 3, 0, 0, 0}},      // no leap day
      {{2000, 2, 28, 0, 12, 0, 0}, 86400, {2000, 2, 29, 2, 12, 0, 0}},  // 2000 is a leap year
      {{2100, 2, 28, 0, 12, 0, 0}, 86400, {2100, 3, 1, 1, 12, 0, 0}},   // 2100 is not
      {{1999, 12, 31, 0, 23, 59, 59}, 1, {2000, 1, 1, 6, 0, 0, 0}},     // year
      {{2024, 1, 31, 0, 10, 0, 0}, 31 * 86400LL, {2024, 3, 2, 6, 10, 0, 0}},
      {{2024, 4, 30, 0, 10, 59, 59}, 1, {2024, 4, 30, 2, 11, 0, 0}},    // hour
      {{2024, 3, 1, 0, 0, 0, 0}, -1, {2024, 2, 29, 4, 23, 59, 59}},     // backwards
      {{1980, 1, 1, 0, 0, 0, 0}, 0, {1980, 1, 1, 2, 0, 0, 0}},
  };
  platform::FakeClock clock;
  clock.Install();
  for (const Step& step : steps) {
    clock.Set(step.start.year, step.start.month, step.start.day, step.start.hour,
              step.start.minute, step.start.second);
    clock.Advance(step.seconds);
    EXPECT_EQ(Now(), step.expected) << "from " << step.start << " by " << step.seconds << " s";
  }
}

TEST(FakeClock, OutOfRangeFieldsRollOverAsTheCalendarDoes) {
  platform::FakeClock clock;
  clock.Install();
  clock.Set(2023, 4, 31, 24, 0, 0);  // 31 April, hour 24: 2 May at midnight
  EXPECT_EQ(Now(), (Moment{2023, 5, 2, 2, 0, 0, 0}));
}

TEST(FakeClock, MovesOnAfterEachTimeReadingWhenAsked) {
  platform::FakeClock clock;
  clock.Install();
  clock.Set(2024, 12, 31, 23, 59, 58);
  clock.AdvanceOnEachTimeRead(1);
  EXPECT_EQ(Now(), (Moment{2024, 12, 31, 2, 23, 59, 58}));
  EXPECT_EQ(Now(), (Moment{2024, 12, 31, 2, 23, 59, 59}));
  EXPECT_EQ(Now(), (Moment{2025, 1, 1, 3, 0, 0, 0})) << "the date read before the time agrees with it";
  EXPECT_EQ(clock.timeReads, 3);
}

TEST(FakeClock, TheMachinesClockIsBackOnceItIsGone) {
  {
    platform::FakeClock clock;
    clock.Install();
    clock.Set(1985, 6, 1);
    EXPECT_EQ(platform::GetDate().year, 1985);
  }
  time_t before = Seconds();
  Moment now = Now();
  EXPECT_TRUE(now == LocalMoment(before) || now == LocalMoment(Seconds())) << now;
}

}  // namespace
