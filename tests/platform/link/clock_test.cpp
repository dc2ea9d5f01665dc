// The clock: the machine's local date and time, and the settable clock's
// calendar arithmetic across days, months, years and leap days.
#include <gtest/gtest.h>
#include <time.h>

#include "platform/date_time.h"
#include "platform/standins/standin_clock.h"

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

// The moment of the clock service in force, from one reading.
Moment Now() {
  const platform::DosDateTime now = platform::GetDateTime();
  return {now.date.year, now.date.month, now.date.day, now.date.dayOfWeek,
          now.time.hour, now.time.minute, now.time.second};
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

TEST(LinuxClock, TheSteadyClockIsTheMonotonicClock) {
  timespec before{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const int64_t reading = platform::GetSteadyMilliseconds();
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(reading, before.tv_sec * 1000LL + before.tv_nsec / 1000000);
  EXPECT_LE(reading, after.tv_sec * 1000LL + after.tv_nsec / 1000000);
}

// The day of a moment, its time of day left out.
Moment DayOf(Moment moment) {
  moment.hour = moment.minute = moment.second = 0;
  return moment;
}

TEST(LinuxClock, AnswersTheLocalDateAndTime) {
  time_t before = Seconds();
  Moment now = Now();
  // The date alone, as an upgrade stamps the caller's record with it.
  const platform::DosDate date = platform::GetDate();
  const int hundredths = platform::GetDateTime().time.hundredths;
  time_t after = Seconds();
  EXPECT_TRUE(now == LocalMoment(before) || now == LocalMoment(after)) << now;
  const Moment day{date.year, date.month, date.day, date.dayOfWeek, 0, 0, 0};
  EXPECT_TRUE(day == DayOf(LocalMoment(before)) || day == DayOf(LocalMoment(after))) << day;
  EXPECT_LT(hundredths, 100);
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
      {{2024, 3, 1, 0, 0, 0, 0}, -1, {2024, 2, 29, 4, 23, 59, 59}},     // set back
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

TEST(FakeClock, MovesOnAfterEachReadingWhenAsked) {
  platform::FakeClock clock;
  clock.Install();
  clock.Set(2024, 12, 31, 23, 59, 58);
  clock.AdvanceOnEachTimeRead(1);
  EXPECT_EQ(Now(), (Moment{2024, 12, 31, 2, 23, 59, 58}));
  EXPECT_EQ(Now(), (Moment{2024, 12, 31, 2, 23, 59, 59}));
  EXPECT_EQ(Now(), (Moment{2025, 1, 1, 3, 0, 0, 0})) << "the date and the time of one reading agree";
  const int64_t steady = platform::GetSteadyMilliseconds();
  EXPECT_EQ(platform::GetSteadyMilliseconds() - steady, 1000);
  EXPECT_EQ(Now(), (Moment{2025, 1, 1, 3, 0, 0, 3})) << "each reading of either clock moves both";
  EXPECT_EQ(clock.wallReads, 4);
  EXPECT_EQ(clock.steadyReads, 2);
}

TEST(FakeClock, KeepsTheSteadyClockApartFromTheWallClock) {
  platform::FakeClock clock;
  clock.Install();
  clock.Set(2024, 3, 31, 1, 59, 59);
  const int64_t start = platform::GetSteadyMilliseconds();
  clock.StepWallClock(3600);
  EXPECT_EQ(Now(), (Moment{2024, 3, 31, 0, 2, 59, 59}));
  EXPECT_EQ(platform::GetSteadyMilliseconds(), start) << "a step of the wall clock";
  clock.Set(2030, 1, 1);
  EXPECT_EQ(platform::GetSteadyMilliseconds(), start) << "the wall clock set";
  clock.Advance(-60);
  EXPECT_EQ(platform::GetSteadyMilliseconds(), start) << "the wall clock set back";
  clock.Advance(5);
  EXPECT_EQ(platform::GetSteadyMilliseconds(), start + 5000) << "time passing";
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
