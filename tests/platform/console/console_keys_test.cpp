// Keys, waits and where console text goes besides the screen.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "console_fixture.h"
#include "platform/linux/input_wait.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/stop_signals_for_tests.h"
#include "platform/stop_signals.h"

using namespace platform;

// Milliseconds of the monotonic clock, which the door session clock counts.
long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST_F(ConsoleTest, KeyTestPresentsTheScreenThenWaitsUntilJustPastTheNextWholeSecond) {
  // The door session's counters move on with the monotonic clock's whole
  // seconds: an idle key test sleeps until just past the next one, wherever
  // in the second it starts, instead of waking many times a second.
  for (int turn = 0; turn < 5; ++turn) {
    device.keyWaits.clear();
    int presentsWhenIdle = -1;
    const int presentsBefore = device.presents;
    device.onIdle = [&] { presentsWhenIdle = device.presents - presentsBefore; };
    const long long before = MonotonicMs();
    EXPECT_FALSE(KeyPressed());
    const long long after = MonotonicMs();
    EXPECT_EQ(presentsWhenIdle, 1) << "the screen is shown before the wait";
    ASSERT_EQ(device.keyWaits.size(), 1u);
    const long long wait = device.keyWaits[0];
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 1001);
    // The wait ends 1 ms past a whole second: one lies between the ends
    // of a wait begun at the first and at the last moment of the call.
    const long long latestEnd = after + wait - 1;
    EXPECT_GE(latestEnd / 1000 * 1000, before + wait - 1) << "wait " << wait << " ms from " << before;
    // Start the next turn somewhere else in the second.
    usleep(static_cast<useconds_t>(137000 + turn * 91000));
  }
}

TEST_F(ConsoleTest, ReadKeyWaitsUntilAKeyComes) {
  int idles = 0;
  device.onIdle = [&] {
    if (++idles == 3) device.PushKey('y');
  };
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_EQ(idles, 3);
  EXPECT_GE(device.presents, 3);
}

TEST_F(ConsoleTest, AfterAStopSignalReadKeyPausesBetweenKeyTests) {
  // The idle wait returns at once after a stop signal; the key wait must
  // not turn into a spin then.
  InstallStopSignals();
  raise(SIGTERM);
  ASSERT_TRUE(StopSignalReceived());
  int idles = 0;
  device.onIdle = [&] {
    if (++idles == 3) device.PushKey('k');
  };
  uint8_t key = ReadKey();
  ClearStopSignal();
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(device.sleeps, (std::vector<int>{kIdleSliceMs, kIdleSliceMs}));
}

TEST_F(ConsoleTest, KeysComeInOrderWithExtendedKeysAsTwoBytes) {
  device.PushText("a\r");
  device.PushExtendedKey(72);
  device.PushKey(27);
  const uint8_t expected[] = {'a', '\r', 0, 72, 27};
  for (uint8_t key : expected) {
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), key);
  }
  EXPECT_EQ(device.KeysLeft(), 0u);
  EXPECT_TRUE(device.keyWaits.empty());
}

TEST_F(ConsoleTest, DelayShowsTheScreenAndSleepsOnTheDevice) {
  std::vector<int> seen;
  device.onSleep = [&](int milliseconds) { seen.push_back(milliseconds); };
  DelayMilliseconds(250);
  DelayMilliseconds(0);
  DelayMilliseconds(40);
  EXPECT_EQ(device.sleeps, (std::vector<int>{250, 40}));
  EXPECT_EQ(seen, device.sleeps);
  EXPECT_EQ(device.sleptMs, 290);
  EXPECT_EQ(device.presents, 2);
}

TEST_F(ConsoleTest, TextBeforeTheScreenViewAlsoGoesOutAsPlainText) {
  ConsoleWriteText("Starting\r\n\a");
  StartScreenView();
  EXPECT_TRUE(device.viewStarted);
  ConsoleWriteText("on screen");
  EXPECT_EQ(device.plainText, "Starting\r\n\a");
  EXPECT_EQ(ScreenRowText(2), "on screen");
}

TEST_F(ConsoleTest, LocalMessagesAreEchoedOnlyWhileHeadless) {
  // (echo on, device headless, echoed)
  struct Case {
    bool echo;
    bool headless;
    bool echoed;
  };
  const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    ResetConsole();
    device.plainText.clear();
    device.headless = c.headless;
    StartScreenView();
    SetLocalMessageEcho(c.echo);
    ConsoleWriteText("Carrier lost");
    EXPECT_EQ(device.plainText, c.echoed ? "Carrier lost" : "") << c.echo << c.headless;
    SetLocalMessageEcho(false);
  }
}

TEST_F(ConsoleTest, ViewCallsReachTheDevice) {
  LinkUsesDescriptor(0);
  PresentScreen();
  CloseConsole();
  EXPECT_EQ(device.linkDescriptors, std::vector<int>{0});
  EXPECT_EQ(device.presents, 1);
  EXPECT_EQ(device.closes, 1);
}

TEST_F(ConsoleTest, AnotherDeviceSeesTheSameScreen) {
  ConsoleWriteText("kept");
  ScriptedConsole other;
  InstallConsoleDevice(&other);
  ConsoleWriteText("!");
  EXPECT_EQ(ScreenRowText(1), "kept!");
  EXPECT_EQ(other.screenChanges, 1);
  InstallConsoleDevice(&device);
}
