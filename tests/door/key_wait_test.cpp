// The key wait: the two counters and their colours, the inactivity bells and
// the one-minute warning, the keys from both sides, the clock charged at each
// turn, and the three ends of the door session with their messages.
#include <signal.h>

#include <string>
#include <vector>

#include "door/key_wait.h"
#include "tests/support/door_fixture.h"
#include "term/color.h"
#include "term/output.h"

namespace {

using door_test::DoorTest;
using door_test::FactsAre;
using door_test::TextAt;
using door_test::UniformAttribute;
using door_test::Visible;

// Compared with the output character for character, so it has to match the door's own text
// exactly. It is 42 characters long, which is the width the attribute checks on row 2 use.
constexpr const char* kMinuteWarning = "* You have less then 1 minute left online!";

// What the status row and the records showed after a turn.
struct Seen {
  std::string idle;       // columns 65-68
  // Stays -1 when no snapshot was taken, so an accidental check of an empty Seen fails against any
  // real colour.
  int idleAttribute = -1;
  std::string timeLeft;   // columns 74-79
  int timeAttribute = -1;
  int bells = 0;
  std::string sent;
};

// Fixture for both test groups. The helpers drive WaitKey one turn at a time through the console's
// idle hook, or run it in a child process where it may end the program. The alias below puts the
// fatal cases in a suite whose name ends in DeathTest, which GoogleTest runs ahead of the others.
class KeyWait : public DoorTest {
 protected:
  // Callable from inside a hook while WaitKey is still running. Bells and sent bytes are running
  // totals since the records were last cleared, not the yield of a single turn.
  Seen Look() const {
    return Seen{TextAt(65, 25, 4), UniformAttribute(65, 25, 4), TextAt(74, 25, 6),
                UniformAttribute(74, 25, 6), console.bells, fossil.transmitted};
  }

  // Runs WaitKey with no key at its first `keylessTurns` turns and the key
  // at the next; returns what the first turn left behind.
  Seen WaitWithKeyAfter(int keylessTurns, char key = 'k') {
    // Counts the idle hook's calls, which stand for the turns of the wait. With keylessTurns = 1
    // the first call does nothing, and the second takes the snapshot and then pushes the key,
    // which that same turn picks up.
    int keyTests = 0;
    Seen afterFirstTurn;
    console.onIdle = [&] {
      ++keyTests;
      // The second key test is the earliest moment at which the first turn is complete. Looking
      // after WaitKey returns would be too late, because the key's turn resets the inactivity
      // counter. With keylessTurns = 0 this point is not reached and the result stays empty.
      if (keyTests == 2) afterFirstTurn = Look();
      if (keyTests == keylessTurns + 1) console.PushKey(static_cast<uint8_t>(key));
    };
    const char got = WaitKey();
    // The hook holds references to locals of this function, so it must be gone before they are; a
    // later WaitKey would otherwise write through dangling references.
    console.onIdle = nullptr;
    EXPECT_EQ(got, key);
    EXPECT_EQ(keyTests, keylessTurns + 1);
    return afterFirstTurn;
  }

  // Pushes a key and waits for it: one turn.
  void OneTurn(char key = 'k') {
    console.PushKey(static_cast<uint8_t>(key));
    ASSERT_EQ(WaitKey(), key);
  }

  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  static int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  // The rows of the window's top as one text, "row1|row2|row3|row4".
  static std::string TopRows() {
    // An empty row still leaves its separator, so a message on row 2 alone reads "|* Lost
    // Carrier!||".
    return platform::ScreenRowText(1) + "|" + platform::ScreenRowText(2) + "|" +
           platform::ScreenRowText(3) + "|" + platform::ScreenRowText(4);
  }

  // The facts every end of the door session reports.
  std::string EndFacts() const {
    // Everything goes into one string because the session ends in a child process, whose variables
    // the parent cannot read afterwards. The expected values have shutdowns=2 and each event
    // sequence doubled: the end runs twice, and both runs show up here.
    return "sent=" + Visible(fossil.transmitted) + " rows=" + TopRows() +
           " events=" + events + " shutdowns=" + std::to_string(shutdowns) +
           " bar=" + platform::ScreenRowText(25) + "/" + std::to_string(UniformAttribute(1, 25, 80)) +
           " attribute=" + std::to_string(platform::TextAttribute());
  }
  // Runs the key wait in a death test's child, where the end it reaches
  // ends the program; a wait that returns instead fails with exit code 9.
  [[noreturn]] static void WaitKeyToTheEnd() {
    RegisterProgramExitHandlers();
    const char key = WaitKey();
    std::fprintf(stderr, "WaitKey returned %d\n", key);
    // _Exit skips the registered exit handlers, so a wait that wrongly returned cannot still go
    // through the session's end and pass for a proper one.
    std::_Exit(9);
  }
};

using KeyWaitDeathTest = KeyWait;

// The rows sit on either side of each threshold: the counter reads 0:00 up to 15 seconds and shows
// the real value from 16, while the second colour and the bells start at 120. The highest row is
// 179, since 180 ends the session.
TEST_F(KeyWait, InactivityCounterAndItsColourByIdleSeconds) {
  const struct {
    int idleSeconds;
    const char* shown;
    int attribute;
    int bells;
    const char* timeLeft;
  } cases[] = {
      {10, "0:00", 27, 0, "59:50 "},  {15, "0:00", 27, 0, "59:45 "},  {16, "0:16", 27, 0, "59:44 "},
      {119, "1:59", 27, 0, "58:01 "}, {120, "2:00", 154, 3, "58:00 "}, {179, "2:59", 154, 3, "57:01 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idleSeconds);
    InitDoorSession();
    StartLocal();
    ForgetRecords();
    // The whole idle time has passed before the first turn, so that turn alone must produce the
    // result. For 120 seconds it shows 2:00, and the time left falls from 3600 to 3480, which is
    // 58:00.
    clock.Advance(c.idleSeconds);
    const Seen seen = WaitWithKeyAfter(1);
    EXPECT_EQ(seen.idle, c.shown);
    EXPECT_EQ(seen.idleAttribute, c.attribute);
    EXPECT_EQ(seen.timeLeft, c.timeLeft);
    EXPECT_EQ(seen.timeAttribute, 27);
    EXPECT_EQ(seen.bells, c.bells);
    // The key's turn starts the count afresh.
    EXPECT_EQ(doorSession.idleSeconds, 0);
    EXPECT_EQ(TextAt(65, 25, 4), "0:00");
    EXPECT_EQ(UniformAttribute(65, 25, 4), 27);
  }
}

TEST_F(KeyWait, InactivityBellsAreTwoThenHalfASecondThenOne) {
  // Local: the console sounds them.
  StartLocal();
  ForgetRecords();
  int bellsAtWait = -1;
  // Reading the total at the moment of the sleep splits the three bells into those before the
  // pause and those after it; the final total alone could not show the order.
  whenSleeping = [&](int) { bellsAtWait = console.bells; };
  clock.Advance(121);
  WaitWithKeyAfter(1);
  EXPECT_EQ(console.bells, 3);
  EXPECT_EQ(bellsAtWait, 2);
  EXPECT_EQ(events, "S500");

  // Remote: the caller hears them, the local console stays quiet.
  InitDoorSession();
  StartRemote();
  ForgetRecords();
  std::string sentAtWait;
  whenSleeping = [&](int) { sentAtWait = fossil.transmitted; };
  clock.Advance(121);
  WaitWithKeyAfter(1);
  EXPECT_EQ(Visible(fossil.transmitted), "<07><07><07>");
  EXPECT_EQ(Visible(sentAtWait), "<07><07>");
  EXPECT_EQ(console.bells, 0);
  EXPECT_EQ(events, "S500");
}

TEST_F(KeyWait, InactivityBellsSoundOncePerCall) {
  StartLocal();
  ForgetRecords();
  // Time moves on with each reading, so the turns see different idle times. Starting from 125,
  // five turns stay well short of the 180 that would end the session.
  clock.AdvanceOnEachTimeRead(1);
  clock.Advance(125);
  WaitWithKeyAfter(5);  // five turns in the warning zone
  EXPECT_EQ(console.bells, 3);
  EXPECT_EQ(console.sleeps, std::vector<int>{500});

  // The key that ended the previous call reset the idle count, so these 130 seconds alone reach
  // the warning zone. The bells may sound again because it is a new call: 3 + 3 = 6.
  clock.Advance(130);  // the next call starts inside the zone
  WaitWithKeyAfter(3);
  EXPECT_EQ(console.bells, 6);

  clock.Advance(60);  // and one outside it
  WaitWithKeyAfter(3);
  EXPECT_EQ(console.bells, 6);
}

// The text is padded with blanks to six characters, filling columns 74-79. From 60000 seconds on
// it has seven, "1000:00", and runs into column 80.
TEST_F(KeyWait, TimeLeftCounterIsPaddedToSixAndLongerTextsRunToColumn80) {
  const struct {
    int32_t timeLeft;
    const char* shown;  // columns 74-80
  } cases[] = {
      {61, "1:01   "}, {60, "1:00   "}, {3600, "60:00  "}, {59999, "999:59 "}, {60000, "1000:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeLeft);
    InitDoorSession();
    StartLocal(EmulationMode::Ansi, 25, c.timeLeft);
    OneTurn();
    EXPECT_EQ(TextAt(74, 25, 7), c.shown);
    EXPECT_EQ(UniformAttribute(74, 25, 6), 27);
  }

  // A shorter value wipes out a longer one.
  InitDoorSession();
  StartLocal(EmulationMode::Ansi, 25, 6000);
  OneTurn();
  EXPECT_EQ(TextAt(74, 25, 7), "100:00 ");
  // 6000 - 5941 leaves 59 seconds. The four characters of 0:59 have to blank out what remains of
  // 100:00, which the padding does.
  clock.Advance(5941);
  OneTurn();
  EXPECT_EQ(TextAt(74, 25, 7), "0:59   ");
}

TEST_F(KeyWait, TimeLeftFallingBelowSevenCharactersLeavesNoStrayDigitInColumn80) {
  InitDoorSession();
  StartLocal(EmulationMode::Ansi, 25, 60000);
  // Distinct colours, so that column 80 shows whose it is.
  doorSession.colorTimeLeft = 0x4E;
  doorSession.colorStatus = 0x1B;
  OneTurn();
  EXPECT_EQ(TextAt(74, 25, 7), "1000:00");
  EXPECT_EQ(UniformAttribute(74, 25, 7), 0x4E);
  // Starting at 60000, the steps leave 59999, 59998 and 600 seconds. The first is the critical
  // one, as the text shrinks from seven characters to six and column 80 must get back both its
  // blank and the bar's colour.
  const struct {
    int advance;
    const char* shown;  // columns 74-80
  } steps[] = {{1, "999:59 "}, {1, "999:58 "}, {59398, "10:00  "}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    clock.Advance(step.advance);
    OneTurn();
    EXPECT_EQ(TextAt(74, 25, 7), step.shown);
    EXPECT_EQ(UniformAttribute(74, 25, 6), 0x4E);
    EXPECT_EQ(platform::CellAttribute(80, 25), 0x1B) << "column 80 belongs to the bar again";
  }
}

TEST_F(KeyWait, OneMinuteWarningComesOnceUntilTheTimeRisesAboveAMinute) {
  StartRemote(EmulationMode::Ansi, 25, 61);
  ForgetRecords();
  OneTurn();
  EXPECT_EQ(fossil.transmitted, "") << "61 seconds: no warning yet";
  EXPECT_EQ(TextAt(74, 25, 6), "1:01  ");

  // 61 - 1 = 60, so the warning is due at exactly one minute and not only below it.
  clock.Advance(1);
  OneTurn();
  EXPECT_EQ(Visible(fossil.transmitted),
            Visible(std::string("\a\a\x1b[1;31;40m\r\n") + kMinuteWarning + "\r\n\x1b[0;40m"));
  EXPECT_EQ(TextAt(74, 25, 6), "1:00  ");
  EXPECT_EQ(UniformAttribute(74, 25, 6), 27);
  EXPECT_EQ(platform::ScreenRowText(2), kMinuteWarning);
  EXPECT_EQ(UniformAttribute(1, 2, 42), 12);
  EXPECT_EQ(platform::TextAttribute(), 7) << "the colour before the warning is put back";
  EXPECT_EQ(console.bells, 0) << "a remote caller's bells are not sounded locally";

  clock.Advance(10);
  OneTurn();
  EXPECT_EQ(Occurrences(fossil.transmitted, kMinuteWarning), 1);

  // Raising the time above 60 clears the flag without sending anything. The warning is then armed
  // again, and the two seconds charged below bring the time to 59 and set it off a second time.
  doorSession.timeLeft = 61;
  OneTurn();
  EXPECT_EQ(Occurrences(fossil.transmitted, kMinuteWarning), 1);
  EXPECT_FALSE(doorSession.minuteWarned);

  clock.Advance(2);
  OneTurn();
  EXPECT_EQ(Occurrences(fossil.transmitted, kMinuteWarning), 2);
}

TEST_F(KeyWait, OneMinuteWarningForALocalCallerRingsTheConsole) {
  // With 45 seconds the very first turn is already inside the last minute, so the warning needs no
  // passing of time.
  StartLocal(EmulationMode::Plain, 25, 45);
  ForgetRecords();
  platform::SetTextAttribute(0x1E);
  OneTurn();
  EXPECT_EQ(console.bells, 2);
  EXPECT_EQ(platform::ScreenRowText(2), kMinuteWarning);
  EXPECT_EQ(UniformAttribute(1, 2, 42), 0x1E) << "plain emulation keeps the colour";
  // A local session must not touch the serial port at all, not even to ask for its status.
  EXPECT_TRUE(fossil.calls.empty());
}

// The returned character has the scan code as its value, 72 being 'H' in ASCII. A caller of
// WaitKey therefore cannot tell such a key from the typed capital letter.
TEST_F(KeyWait, ExtendedLocalKeysArriveAsTheirScanCodes) {
  const struct {
    uint8_t scanCode;
    char key;
  } cases[] = {{72, 'H'}, {80, 'P'}, {59, ';'}, {83, 'S'}};
  StartLocal();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.scanCode));
    console.PushExtendedKey(c.scanCode);
    EXPECT_EQ(WaitKey(), c.key);
    // Nothing of the key may stay queued, or the next WaitKey would return the remainder as a key
    // of its own.
    EXPECT_EQ(console.KeysLeft(), 0u);
  }
}

TEST_F(KeyWait, RemoteKeyIsReceivedOnlyAfterTheStatusReportsIt) {
  StartRemote();
  ForgetRecords();
  int keyTests = 0;
  console.onIdle = [&] {
    // The input arrives during the second turn, so the first has to get by on status calls alone.
    if (++keyTests == 2) fossil.QueueInput("r");
  };
  EXPECT_EQ(WaitKey(), 'r');
  // Turn 1: status (no key), status (carrier); turn 2: status, receive,
  // status (carrier).
  EXPECT_EQ(fossil.Functions(), (std::vector<uint8_t>{0x03, 0x03, 0x03, 0x02, 0x03}));
  // The FOSSIL receive call waits for a character when none is there, so calling it without input
  // would hang the door and stop the clock checks.
  EXPECT_EQ(fossil.receivesWithoutInput, 0);
  for (const platform::FossilCall& call : fossil.calls) EXPECT_EQ(call.port, 1);
}

TEST_F(KeyWait, LocalKeyComesFirstAndFiltersSeeEachKey) {
  StartRemote();
  doorSession.hooks.localKeyFilter = [](char key) { return key == 'a' ? 'A' : key; };
  doorSession.hooks.remoteKeyFilter = [](char key) { return key == 'b' ? 'B' : key; };
  console.PushKey('a');
  fossil.QueueInput("b");
  EXPECT_EQ(WaitKey(), 'A');
  // The remote key is left in the port's queue while the local one is served, and the next call
  // delivers it; neither is lost.
  EXPECT_EQ(fossil.InputLeft(), 1u);
  EXPECT_EQ(WaitKey(), 'B');
  EXPECT_EQ(fossil.InputLeft(), 0u);
}

TEST_F(KeyWait, KeyFilteredAwayStillCountsAsAKey) {
  StartLocal();
  // A filter that returns '\0' swallows the key: WaitKey goes on waiting instead of returning it.
  doorSession.hooks.localKeyFilter = [](char key) { return key == 'x' ? '\0' : key; };
  clock.Advance(100);
  console.PushKey('x');
  int keyTests = 0;
  std::string idleAfterFilteredKey;
  console.onIdle = [&] {
    // The first idle test comes once the filtered key has been dealt with. Without the reset the
    // counter would show 1:40 for the 100 seconds here.
    if (++keyTests == 1) {
      idleAfterFilteredKey = TextAt(65, 25, 4);
      console.PushKey('y');
    }
  };
  EXPECT_EQ(WaitKey(), 'y');
  EXPECT_EQ(idleAfterFilteredKey, "0:00");
}

TEST_F(KeyWait, AStepOfTheWallClockChargesOnlyTheTimeThatPassed) {
  const struct {
    const char* what;
    int year, month, day, hour, minute, second;
    long long step;    // of the wall clock
    long long passed;  // real seconds meanwhile
  } cases[] = {
      {"clock put forward an hour", 2024, 3, 31, 1, 59, 58, 3600, 2},
      {"clock put back an hour", 2024, 10, 27, 2, 59, 58, -3600, 2},
      {"clock put forward a day", 2024, 3, 10, 12, 0, 0, 86400, 0},
      {"back over midnight", 2024, 1, 1, 0, 0, 1, -5, 4},
      {"over midnight", 2024, 6, 14, 23, 59, 50, 0, 15},
      {"over the month's end", 2024, 4, 30, 23, 59, 50, 0, 15},
      {"over the year's end", 2024, 12, 31, 23, 59, 50, 0, 15},
      {"out of the leap day", 2024, 2, 29, 23, 59, 50, 0, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InitDoorSession();
    clock.Set(c.year, c.month, c.day, c.hour, c.minute, c.second);
    StartLocal(EmulationMode::Ansi, 25, 600);
    // The step moves only the wall clock, while the time passed is what must be charged. In "back
    // over midnight" the clock goes from 00:00:01 to 23:59:56 of the day before, then runs 4
    // seconds: 596 are left, not more.
    clock.StepWallClock(c.step);
    clock.Advance(c.passed);
    OneTurn();
    EXPECT_EQ(doorSession.timeLeft, 600 - c.passed);
    EXPECT_EQ(doorSession.status, SessionStatus::Ok);
    // A second turn shows that the step leaves no lasting offset: after an hour forward and 2
    // seconds, 7 more leave 591.
    clock.Advance(7);
    OneTurn();
    EXPECT_EQ(doorSession.timeLeft, 600 - c.passed - 7);
  }
}

TEST_F(KeyWait, AWallClockStepWhileIdleNeverEndsTheSession) {
  StartLocal(EmulationMode::Ansi, 25, 600);
  clock.StepWallClock(3600);
  clock.AdvanceOnEachTimeRead(1);
  // A session that was charged the step would end at the first turn and
  // never return the key.
  const Seen seen = WaitWithKeyAfter(20);
  EXPECT_EQ(seen.idle, "0:00");
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  // Twenty keyless turns and the key's own make 21, and the bound allows one second more. It is a
  // range so that the test does not depend on the exact number of clock readings.
  EXPECT_GE(doorSession.timeLeft, 600 - 22);
  EXPECT_LT(doorSession.timeLeft, 600);
}

TEST_F(KeyWait, TimeSpentOutsideTheWaitIsChargedAtItsFirstTurn) {
  StartLocal(EmulationMode::Ansi, 25, 600);
  clock.Advance(100);  // a long file shown, say
  OneTurn();
  EXPECT_EQ(doorSession.timeLeft, 500);
  clock.AdvanceOnEachTimeRead(2);
  // Five readings have four gaps between them, so 4 * 2 = 8 seconds are charged and 500 becomes
  // 492.
  WaitWithKeyAfter(4);  // five readings, each two seconds after the last
  EXPECT_EQ(doorSession.timeLeft, 492);
}

TEST_F(KeyWait, IdleTurnsGiveTheTimeSliceBackToTheMultitasker) {
  const struct {
    Multitasker multitasker;
    const char* trace;
  } cases[] = {
      {Multitasker::None, ""},
      {Multitasker::DESQview, "15:1000/0000 15:1000/0000"},
      {Multitasker::OS2, "2F:1680 2F:1680"},
      {Multitasker::Windows, "2F:1680 2F:1680"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.multitasker));
    InitDoorSession();
    doorSession.multitasker = c.multitasker;
    StartLocal();
    // Starting the session may already have made calls, so the record is cleared to leave only
    // those of the wait. Two keyless turns then give exactly two entries.
    multiplex.calls.clear();
    WaitWithKeyAfter(2);  // the key's turn gives nothing back
    EXPECT_EQ(multiplex.Trace(), c.trace);
  }
}

TEST_F(KeyWait, NoStatusRowMeansNoCountersWritten) {
  // Status row 0 means there is no status bar. The 150 seconds less the 125 that pass leave 25, so
  // the one-minute warning is due in the same turn as the inactivity bells.
  StartLocal(EmulationMode::Ansi, 0, 150);
  clock.Advance(125);
  WaitWithKeyAfter(1);
  EXPECT_EQ(platform::ScreenRowText(1), "");
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(platform::ScreenRowText(row), "") << "row " << row;
  EXPECT_EQ(platform::ScreenRowText(2), kMinuteWarning) << "only the messages";
}

// --- the ends ---

TEST_F(KeyWaitDeathTest, InactivityEndsTheSessionOnBothSides) {
  const struct {
    const char* what;
    bool remote;
    EmulationMode emulation;
    const char* sent;
    int messageAttribute;
    // F entries are FOSSIL functions and S entries are sleeps in milliseconds: flush the output,
    // pause, release the port. The pause lies between the two so that the message can get out
    // before the port is let go.
    const char* events;
  } cases[] = {
      {"remote, ANSI", true, EmulationMode::Ansi, "\x1b[1;31;40m\r\n* Keyboard inactivity timeout!\r\n", 12,
       "F08 S500 F05 F08 S500 F05"},
      {"remote, AVATAR", true, EmulationMode::Avatar, "\x16\x01\x0c\r\n* Keyboard inactivity timeout!\r\n", 12,
       "F08 S500 F05 F08 S500 F05"},
      {"remote, plain", true, EmulationMode::Plain, "\r\n* Keyboard inactivity timeout!\r\n", 7,
       "F08 S500 F05 F08 S500 F05"},
      {"local", false, EmulationMode::Ansi, "", 12, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResetConsole();
    InitDoorSession();
    if (c.remote) {
      StartRemote(c.emulation);
    } else {
      StartLocal(c.emulation);
    }
    ForgetRecords();
    doorSession.hooks.shutdownHook = CountShutdown;
    // 180 seconds is the first value that ends the session; at 179 the wait still returned a key.
    clock.Advance(180);
    facts = [this] {
      return EndFacts() + " message=" + std::to_string(UniformAttribute(1, 2, 30));
    };
    const std::string expected = "sent=" + Visible(c.sent) + " rows=|* Keyboard inactivity timeout!||" +
                                 " events=" + c.events + " shutdowns=2 bar=/7 attribute=7 message=" +
                                 std::to_string(c.messageAttribute);
    EXPECT_EXIT(WaitKeyToTheEnd(), ::testing::ExitedWithCode(0), FactsAre(expected));
  }
}

TEST_F(KeyWaitDeathTest, TimeLimitShowsTheTimeThenAnEmptyLineThenTheMessage) {
  // Zero already counts as run out. The counter carries a minus sign even then, whereas the time
  // sent to the caller has one only below zero.
  const struct {
    int32_t timeLeft;
    const char* counter;
    const char* timeText;
  } cases[] = {{0, "-0:00 ", "00:00:00"}, {-65, "-1:05 ", "-00:01:05"}, {-30, "-0:30 ", "-00:00:30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeLeft);
    platform::ResetConsole();
    InitDoorSession();
    StartRemote(EmulationMode::Ansi, 25, c.timeLeft);
    ForgetRecords();
    doorSession.hooks.shutdownHook = CountShutdown;
    std::string counter;
    // The end wipes the status bar, so the counter has to be caught while it is still there, at
    // the first character transmitted.
    whenCalled = [&counter](const platform::FossilCall& call) {
      if (call.function == 0x01 && counter.empty()) {
        counter = TextAt(74, 25, 6) + "/" + std::to_string(UniformAttribute(74, 25, 6));
      }
    };
    facts = [this, &counter] { return "counter=" + counter + " " + EndFacts(); };
    // The text has no bells and no one-minute warning: a time that has run out goes straight to
    // the end, although it is also below a minute.
    const std::string sent = std::string("\x1b[1;31;40m") + c.timeText +
                             "\r\n\r\n* Daily time limit has been exceeded!\r\n";
    const std::string expected = "counter=" + std::string(c.counter) + "/28 sent=" + Visible(sent) +
                                 " rows=" + c.timeText + "||* Daily time limit has been exceeded!|" +
                                 " events=F08 S500 F05 F08 S500 F05 shutdowns=2 bar=/7 attribute=7";
    EXPECT_EXIT(WaitKeyToTheEnd(), ::testing::ExitedWithCode(0), FactsAre(expected));
  }
}

TEST_F(KeyWaitDeathTest, KeyOfTheTurnInWhichTheTimeRunsOutIsNotReturned) {
  StartLocal(EmulationMode::Plain, 25, 3);
  console.PushKey('k');
  clock.Advance(3);
  facts = [this] {
    // No key left shows that the key was taken from the queue in this turn and then dropped,
    // because 3 - 3 = 0 ended the session before it could be returned.
    return "keysLeft=" + std::to_string(console.KeysLeft()) + " row3=" + platform::ScreenRowText(3);
  };
  EXPECT_EXIT(WaitKeyToTheEnd(), ::testing::ExitedWithCode(0),
              FactsAre("keysLeft=0 row3=* Daily time limit has been exceeded!"));
}

TEST_F(KeyWaitDeathTest, KeyOfTheTurnInWhichTheCarrierGoesIsNotReturned) {
  StartRemote();
  ForgetRecords();
  fossil.QueueInput("k");
  fossil.DropCarrierAfterStatusCalls(1);  // the status that reports the key still has it
  facts = [this] {
    // One receive proves that the key was fetched before the second status call found the carrier
    // gone.
    return "received=" + std::to_string(fossil.receives) + " row2=" + platform::ScreenRowText(2);
  };
  EXPECT_EXIT(WaitKeyToTheEnd(), ::testing::ExitedWithCode(0),
              FactsAre("received=1 row2=* Lost Carrier!"));
}

// Lost carrier: the notice is for the sysop alone, and the port is neither
// flushed nor released, on the first run of the end or the second.
TEST_F(KeyWaitDeathTest, LostCarrierTellsOnlyTheSysop) {
  StartRemote();
  ForgetRecords();
  doorSession.hooks.shutdownHook = CountShutdown;
  fossil.carrier = false;
  facts = [this] {
    return EndFacts() + " message=" + std::to_string(UniformAttribute(1, 2, 15)) +
           " online=" + std::to_string(doorSession.online);
  };
  EXPECT_EXIT(WaitKeyToTheEnd(), ::testing::ExitedWithCode(0),
              FactsAre("sent= rows=|* Lost Carrier!|| events= shutdowns=2 bar=/7 attribute=7 message=12 online=0"));
}

// A stop signal (the BBS hangs up on the door) ends the session as a lost
// carrier does, for a local caller and for a remote one; the sysop's notice
// names the signal.
TEST_F(KeyWaitDeathTest, StopSignalIsTakenAsLostCarrier) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    platform::ResetConsole();
    InitDoorSession();
    if (remote) {
      StartRemote();
    } else {
      StartLocal();
    }
    ForgetRecords();
    doorSession.hooks.shutdownHook = CountShutdown;
    facts = [this] {
      return EndFacts() + " calls=" + std::to_string(fossil.calls.size() > 0) +
             " online=" + std::to_string(doorSession.online);
    };
    // For the remote caller calls=1 although nothing is sent and no flush or release is recorded:
    // the port is still used, but only in ways that do not reach the caller.
    const std::string expected = "sent= rows=|* Stopped by SIGTERM.|| events= shutdowns=2 bar=/7 attribute=7 calls=" +
                                 std::string(remote ? "1" : "0") + " online=0";
    // The signal is raised inside the statement, which runs in the child, so the test program
    // itself is not hit. The handler has to be installed first, since an unhandled SIGTERM would
    // kill the child and there would be no exit code 0.
    EXPECT_EXIT(
        {
          platform::InstallStopSignals();
          raise(SIGTERM);
          WaitKeyToTheEnd();
        },
        ::testing::ExitedWithCode(0), FactsAre(expected));
  }
}

}  // namespace
