// The built door while the machine's wall clock is stepped under it, as a
// daylight saving change, a time sync or a sysop setting the date does:
// libfaketime moves the running door's wall clock each time the test
// rewrites its offset file, and leaves the monotonic clock alone, as a real
// step does. The caller's session goes on, is charged only the time that
// really passed, and the expiry date still follows the local date.
#include <glob.h>
#include <time.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// A door built with AddressSanitizer (as this test is, with the same flags)
// hangs at start with libfaketime preloaded: both replace the clock calls.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedDoor = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedDoor = true;
#else
constexpr bool kSanitizedDoor = false;
#endif
#else
constexpr bool kSanitizedDoor = false;
#endif

// The libfaketime library of Debian's package of that name, or empty.
std::string FakeTimeLibrary() {
  glob_t found{};
  std::string path;
  if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    path = found.gl_pathv[0];
  }
  globfree(&found);
  return path;
}

// Seconds since 1970 of 00:00 on the local date of a moment, as the BBS
// stores expiry dates (the local date counted as if it were UTC).
uint32_t DateOf(time_t moment) {
  tm local{};
  localtime_r(&moment, &local);
  tm date{};
  date.tm_year = local.tm_year;
  date.tm_mon = local.tm_mon;
  date.tm_mday = local.tm_mday;
  return static_cast<uint32_t>(timegm(&date));
}

// Seconds from now to 00:00:30 local time on 1 January of next year.
long long SecondsToNextYear() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  tm newYear{};
  newYear.tm_year = local.tm_year + 1;
  newYear.tm_mon = 0;
  newYear.tm_mday = 1;
  newYear.tm_sec = 30;
  newYear.tm_isdst = -1;
  return static_cast<long long>(mktime(&newYear) - now);
}

struct ClockSteps {
  const char* what;
  // The caller's time left. With an hour, a session charged a step of an
  // hour ends with the daily time limit at the turn that takes the key, or
  // with the inactivity timeout at an idle turn before it; with a little
  // more, it goes on with the one-minute warning.
  int secondsLeft;
  // The wall clock's offset from the true time after each step, in
  // seconds; the caller types one key of the ID after each step.
  std::vector<long long> offsets;
};

void PrintTo(const ClockSteps& steps, std::ostream* out) { *out << steps.what; }

class WallClock : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    if (kSanitizedDoor) GTEST_SKIP() << "libfaketime cannot be preloaded into a door built with AddressSanitizer";
    library_ = FakeTimeLibrary();
    if (library_.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package libfaketime)";
  }

  // Moves the door's wall clock to the offset from the true time.
  bool SetOffset(long long seconds) const {
    return WriteBytes(OffsetFile(), (seconds < 0 ? "" : "+") + std::to_string(seconds) + "\n");
  }

  std::string OffsetFile() const { return bbs.DriveC() + "/../wall_clock_offset"; }

  DoorLaunch SteppedLaunch() const {
    return Launch({TestBbs::kDoorArgument},
                  {"LD_PRELOAD=" + library_, "FAKETIME_TIMESTAMP_FILE=" + OffsetFile(), "FAKETIME_NO_CACHE=1",
                   "FAKETIME_DONT_FAKE_MONOTONIC=1"});
  }

  std::string library_;
};

class WallClockStep : public WallClock, public ::testing::WithParamInterface<ClockSteps> {};

const ClockSteps kSteps[] = {
    {"ForwardAnHour", 3600, {3600}},
    {"ForwardAnHourWithTimeToSpare", 3650, {3600}},
    {"BackAnHourThenForwardAgain", 3600, {-3600, 0}},
    {"ForwardIntoNextYear", 3600, {SecondsToNextYear()}},
};

TEST_P(WallClockStep, TheSessionGoesOnAndIsChargedOnlyTheTimeThatPassed) {
  const ClockSteps& steps = GetParam();
  DropFile caller;
  caller.secondsLeft = steps.secondsLeft;
  ASSERT_TRUE(bbs.WriteAll(caller));
  ASSERT_TRUE(SetOffset(0));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(SteppedLaunch()));
  ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received();
  ASSERT_TRUE(door.Send("\r"));
  ASSERT_TRUE(door.WaitFor(kIdPrompt)) << door.Received();
  ASSERT_TRUE(door.WaitFor(Erased(7))) << door.Received();

  const std::string id = "1000002";
  size_t typed = 0;
  for (long long offset : steps.offsets) {
    ASSERT_TRUE(SetOffset(offset));
    // The echo shows that the door took its key, so a turn after the step.
    ASSERT_TRUE(door.Send(id.substr(typed, 1)));
    ASSERT_TRUE(door.WaitFor(id.substr(typed, 1))) << "offset " << offset << ": " << door.Received();
    ++typed;
  }
  const long long lastOffset = steps.offsets.back();
  const uint32_t expiryFrom = DateOf(time(nullptr) + lastOffset);
  ASSERT_TRUE(door.Send(id.substr(typed) + "\r"));
  EXPECT_EQ(door.Finish(), 0);
  const uint32_t expiryTo = DateOf(time(nullptr) + lastOffset);

  const std::string& got = door.Received();
  EXPECT_EQ(got.find("inactivity timeout"), std::string::npos) << got;
  EXPECT_EQ(got.find("time limit"), std::string::npos) << got;
  EXPECT_EQ(got.find("less then 1 minute"), std::string::npos) << got;
  EXPECT_EQ(MissingInOrder(got, {ScreenFileText("VALID10", true), kClosingLines}), "") << got;
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", id, "VALID    $10"));
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000001\r\n2222222\r\n");
  // The expiry date is counted from the local date as the wall clock shows it.
  ExpectUsers({{1, &kLevelB}}, expiryFrom, expiryTo);
}

INSTANTIATE_TEST_SUITE_P(Steps, WallClockStep, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<ClockSteps>& info) { return info.param.what; });

// The seconds of the time left on the status line (columns 74 to 79), or -1.
int TimeLeftShown(const TerminalScreen& screen) {
  const std::string row = screen.Row(25);
  if (row.size() < 74) return -1;
  const std::string text = row.substr(73, 6);
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return -1;
  return std::atoi(text.substr(0, colon).c_str()) * 60 + std::atoi(text.substr(colon + 1, 2).c_str());
}

// A local caller at the sysop's terminal, whose status line shows the time
// left: the door's idle turns after the step, with no key, must neither end
// the session for inactivity nor take the hour from the time left.
TEST_F(WallClock, IdleTurnsAfterAStepForwardGoOnCountingTheRealSeconds) {
  DropFile caller;
  caller.comPort = 0;
  caller.baudRate = 0;
  caller.secondsLeft = 3600;
  ASSERT_TRUE(bbs.WriteAll(caller));
  ASSERT_TRUE(SetOffset(0));
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(SteppedLaunch()));
  ASSERT_TRUE(door.WaitForScreen(kContinueQuestion.substr(0, kContinueQuestion.size() - 1))) << door.Screen().Dump();
  ASSERT_TRUE(door.Type("\r"));
  ASSERT_TRUE(door.WaitForScreen(kIdPrompt.substr(0, kIdPrompt.size() - 1))) << door.Screen().Dump();
  const int before = TimeLeftShown(door.Screen());
  ASSERT_GT(before, 3600 - 60) << door.Screen().Dump();
  ASSERT_TRUE(SetOffset(3600));
  // Until the time left shows a later second than at the step, the door's
  // turns since then were idle ones; the message comes at once where the
  // step is charged.
  bool counted = false;
  for (int round = 0; round < 40 && !counted; ++round) {
    if (door.WaitForScreen("inactivity timeout", 500)) break;
    const int shown = TimeLeftShown(door.Screen());
    counted = shown > 0 && shown < before;
  }
  EXPECT_EQ(door.Screen().RowOf("inactivity timeout"), 0) << door.Screen().Dump();
  EXPECT_EQ(door.Screen().RowOf("time limit"), 0) << door.Screen().Dump();
  ASSERT_TRUE(counted) << door.Screen().Dump();
  ASSERT_TRUE(door.Type("1000002\r"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.Screen().RowOf(ScreenMarker("VALID10", true)), 0) << door.Screen().Dump();
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000002", "VALID    $10"));
}

}  // namespace
}  // namespace e2e
