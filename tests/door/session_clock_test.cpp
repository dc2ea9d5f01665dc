// The door session clock: it counts the seconds that really pass and is
// blind to every step of the wall clock, across midnight, the ends of a
// month and a year, the leap day and its own 32-bit wrap.
#include "door/session_clock.h"

#include <cstdint>

#include "tests/support/door_fixture.h"

namespace {

using SessionClock = door_test::DoorTest;

// Sets the simulated clock to a chosen moment, takes a reading with ClockSeconds, moves time and
// compares the second reading with the first. Advance lets real seconds pass, while StepWallClock
// changes only the displayed date and time. Readings are compared through Difference, because a
// single reading is a 32-bit number that can wrap to negative.
struct Moment {
  int year, month, day, hour, minute, second;
};

// The difference of two readings as the key wait takes it.
int32_t Difference(int32_t before, int32_t after) {
  // Unsigned subtraction wraps by definition, where signed overflow would be undefined. From
  // 2147483647 to -2147483648 it gives 80000000h - 7FFFFFFFh = 1.
  return static_cast<int32_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(before));
}

TEST_F(SessionClock, CountsTheSecondsThatPassWhateverTheWallClockShows) {
  const struct {
    const char* what;
    Moment start;
    long long passed;  // real seconds
  } cases[] = {
      {"midnight", {2023, 6, 14, 23, 59, 59}, 1},
      {"end of January", {2023, 1, 31, 23, 59, 59}, 1},
      {"end of February, common year", {2023, 2, 28, 23, 59, 50}, 20},
      {"into the leap day", {2024, 2, 28, 23, 59, 59}, 1},
      {"out of the leap day", {2024, 2, 29, 23, 59, 59}, 1},
      {"year's end", {2023, 12, 31, 23, 59, 59}, 1},
      {"a whole day", {2023, 12, 31, 12, 0, 0}, 86400},
      {"an hour", {2023, 6, 14, 10, 59, 59}, 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Moment& m = c.start;
    clock.Set(m.year, m.month, m.day, m.hour, m.minute, m.second);
    const int32_t before = ClockSeconds();
    clock.Advance(c.passed);
    EXPECT_EQ(Difference(before, ClockSeconds()), c.passed);
  }
}

TEST_F(SessionClock, AStepOfTheWallClockMovesNothing) {
  const struct {
    const char* what;
    Moment start;
    // Seconds by which only the wall clock jumps; 29 days from 31 January 2024 lead to 29
    // February.
    long long step;
  } cases[] = {
      {"daylight saving begins", {2024, 3, 31, 1, 59, 59}, 3600},
      {"daylight saving ends", {2024, 10, 27, 2, 59, 59}, -3600},
      {"a time sync forward", {2024, 3, 10, 12, 0, 0}, 3600},
      {"a time sync back", {2024, 3, 10, 12, 0, 0}, -3600},
      {"back over midnight", {2024, 1, 1, 0, 0, 5}, -10},
      {"forward over the year's end", {2023, 12, 31, 23, 59, 0}, 120},
      {"the date set a month on", {2024, 1, 31, 9, 0, 0}, 29 * 86400LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Moment& m = c.start;
    clock.Set(m.year, m.month, m.day, m.hour, m.minute, m.second);
    const int32_t before = ClockSeconds();
    clock.StepWallClock(c.step);
    EXPECT_EQ(Difference(before, ClockSeconds()), 0);
    clock.Advance(3);
    // The difference is still taken from the reading before the step, so it would also show a jump
    // that appeared late.
    EXPECT_EQ(Difference(before, ClockSeconds()), 3);
  }
}

TEST_F(SessionClock, ReadsWholeSecondsOfTheSteadyClockAndWrapsAt32Bits) {
  clock.SetSteadySeconds(100);
  EXPECT_EQ(ClockSeconds(), 100);
  clock.SetSteadySeconds(2147483647LL);
  const int32_t beforeWrap = ClockSeconds();
  EXPECT_EQ(beforeWrap, 2147483647);
  clock.Advance(1);
  EXPECT_EQ(ClockSeconds(), -2147483647 - 1);
  EXPECT_EQ(Difference(beforeWrap, ClockSeconds()), 1) << "the wrap is one second like any other";
  // 4294967296 is 2 to the 32nd, so only the 5 is left in the low 32 bits.
  clock.SetSteadySeconds(4294967296LL + 5);
  EXPECT_EQ(ClockSeconds(), 5);
}

TEST_F(SessionClock, TakesNoDateOrTimeFromTheWallClock) {
  clock.wallReads = 0;
  ClockSeconds();
  ClockSeconds();
  EXPECT_EQ(clock.wallReads, 0);
  // Each call takes exactly one steady reading, with nothing cached between calls.
  EXPECT_EQ(clock.steadyReads, 2);
}

}  // namespace
