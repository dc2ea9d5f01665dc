// The door session clock: readings on a calendar of 365-day years from 1980,
// and how they step across midnight, the year's end, an hour, the leap day
// and the 32-bit wrap.
#include "door/session_clock.h"

#include <cstdint>

#include "door_fixture.h"

namespace {

using SessionClock = door_test::DoorTest;

struct Moment {
  int year, month, day, hour, minute, second;
};

TEST_F(SessionClock, ReadingsFollowTheFormula) {
  const struct {
    Moment at;
    int32_t reading;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 86400},
      {{1980, 1, 1, 0, 0, 1}, 86401},
      {{1981, 1, 1, 0, 0, 0}, 31536000 + 86400},
      {{2024, 3, 10, 12, 34, 56}, 1393590896},
      {{2024, 12, 31, 23, 59, 59}, (334 + 31) * 86400 + 44 * 31536000 + 86399},
      {{2048, 2, 4, 3, 14, 7}, 2147483647},
      {{2048, 2, 4, 3, 14, 8}, -2147483647 - 1},
      {{2049, 1, 1, 0, 0, 0}, -2118896896},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.year);
    clock.Set(c.at.year, c.at.month, c.at.day, c.at.hour, c.at.minute, c.at.second);
    clock.SetHundredths(99);  // hundredths are not counted
    EXPECT_EQ(ClockSeconds(), c.reading);
  }
}

TEST_F(SessionClock, StepsAcrossBoundaries) {
  const struct {
    const char* what;
    Moment before;
    int32_t step;  // the reading one second later minus the one before
  } cases[] = {
      {"midnight", {2023, 6, 14, 23, 59, 59}, 1},
      {"end of January", {2023, 1, 31, 23, 59, 59}, 1},
      {"end of February, common year", {2023, 2, 28, 23, 59, 59}, 1},
      {"year's end", {2023, 12, 31, 23, 59, 59}, 1},
      {"hour", {2023, 6, 14, 10, 59, 59}, 1},
      {"minute", {2023, 6, 14, 10, 14, 59}, 1},
      {"into the leap day", {2024, 2, 28, 23, 59, 59}, 1},
      // 29 February and 1 March share their day term.
      {"out of the leap day", {2024, 2, 29, 23, 59, 59}, -86399},
      {"the 32-bit wrap", {2048, 2, 4, 3, 14, 7}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Moment& m = c.before;
    clock.Set(m.year, m.month, m.day, m.hour, m.minute, m.second);
    const int32_t before = ClockSeconds();
    clock.Advance(1);
    const int32_t after = ClockSeconds();
    // The difference as the readings' 32-bit arithmetic gives it.
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(before)), c.step);
  }
}

}  // namespace
