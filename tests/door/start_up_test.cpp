// InitDoorSession: the multitasker checks and their order, SHARE, the
// display type and the status colours, the credits; and the gate that keeps
// every terminal operation quiet until the link is started.
#include <string>

#include "door/key_wait.h"
#include "tests/support/door_fixture.h"
#include "term/color.h"
#include "term/output.h"

namespace {

using door_test::DoorTest;
using door_test::RowMark;
using platform::kScreenRows;

using StartUp = DoorTest;

// Runs InitDoorSession against scripted multiplex, BIOS and console answers and checks what it
// leaves in the global doorSession and on the screen. Most tests walk a table, set the answers for
// a case, initialise again and compare, so they also show that a repeated initialisation keeps
// nothing from the case before. The last test instead stays before StartLink and shows that
// terminal operations only report NotStarted.
struct DetectionCase {
  const char* what;
  uint8_t dosMajor;  // 0: the platform's own answer (below 10)
  uint8_t desqviewAnswer;
  uint8_t windowsAnswer;
  Multitasker expected;
  const char* trace;  // every multiplex call, in order
};

TEST_F(StartUp, MultitaskerChecksStopAtTheFirstThatAnswers) {
  // The DOS version is tested first, then DESQview (21:2B01), then Windows (2F:1600). A version of
  // 10 or more settles it with no further check, even where Windows would answer 03h. The SHARE
  // check, 2F:1000, comes last in every trace.
  const DetectionCase cases[] = {
      {"OS/2 by version 10", 10, 0x00, 0x03, Multitasker::OS2, "2F:1000"},
      {"OS/2 by version 20", 20, 0xFF, 0x00, Multitasker::OS2, "2F:1000"},
      {"version 9 is no OS/2", 9, 0xFF, 0x00, Multitasker::None, "21:2B01 2F:1600 2F:1000"},
      {"DESQview", 0, 0x00, 0x03, Multitasker::DESQview, "21:2B01 15:DE0B/0200 2F:1000"},
      {"DESQview answering 02h", 0, 0x02, 0x04, Multitasker::DESQview, "21:2B01 15:DE0B/0200 2F:1000"},
      {"Windows answers 00h", 0, 0xFF, 0x00, Multitasker::None, "21:2B01 2F:1600 2F:1000"},
      {"Windows answers 80h", 0, 0xFF, 0x80, Multitasker::None, "21:2B01 2F:1600 2F:1000"},
      {"Windows answers 01h", 0, 0xFF, 0x01, Multitasker::None, "21:2B01 2F:1600 2F:1000"},
      {"Windows answers FFh", 0, 0xFF, 0xFF, Multitasker::None, "21:2B01 2F:1600 2F:1000"},
      {"Windows answers 03h", 0, 0xFF, 0x03, Multitasker::Windows, "21:2B01 2F:1600 2F:1000"},
      {"Windows answers 04h", 0, 0xFF, 0x04, Multitasker::Windows, "21:2B01 2F:1600 2F:1000"},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetDosVersionForTest(platform::DosVersion{c.dosMajor, 0});
    // FFh means DESQview is absent; 00h and 02h both count as present and lead to the extra call
    // 15:DE0B.
    multiplex.desqviewAnswer = c.desqviewAnswer;
    // Of the answers tried, only 03h and 04h count as Windows; 00h, 01h, 80h and FFh do not.
    multiplex.int2fAnswers[0x1600] = c.windowsAnswer;
    // The trace is compared whole, so the previous case's calls must not remain in it.
    multiplex.calls.clear();
    InitDoorSession();
    EXPECT_EQ(doorSession.multitasker, c.expected);
    EXPECT_EQ(multiplex.Trace(), c.trace);
  }
}

TEST_F(StartUp, ShareIsLoadedOnlyWhenItsCheckAnswersFFh) {
  const struct {
    // Only FFh counts as loaded, so even FEh, one bit away, must leave the flag false.
    uint8_t answer;
    bool loaded;
  } cases[] = {{0xFF, true}, {0x00, false}, {0x01, false}, {0xFE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    multiplex.int2fAnswers[0x1000] = c.answer;
    InitDoorSession();
    EXPECT_EQ(doorSession.shareLoaded, c.loaded);
  }
}

TEST_F(StartUp, VideoModeSevenMakesEveryStatusColourBlackOnLightGrey) {
  struct Colours {
    uint8_t status, labels, timeLeft, timeUp, idle, idleWarning, name, alias, baud, multitasker,
        emulation;
  };
  // These are text attributes with the background in the high digit: 27 is 1Bh, light cyan on
  // blue, and 154 is 9Ah, the same blue with blinking light green.
  const Colours colour{27, 25, 27, 28, 27, 154, 30, 31, 25, 25, 25};
  // 112 is 70h, black on light grey.
  const Colours mono{112, 112, 112, 112, 112, 112, 112, 112, 112, 112, 112};
  // Mode 7 comes both first and again after colour modes, so the colours have to be set in both
  // directions and not just once.
  const struct {
    uint8_t mode;
    bool monochrome;
    Colours expected;
  } cases[] = {{7, true, mono}, {3, false, colour}, {2, false, colour}, {7, true, mono}, {0, false, colour}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // A shift state of 0 keeps the credits and their wait out of this test.
    platform::SetBiosAnswers(c.mode, 0);
    InitDoorSession();
    const DoorSession& session = doorSession;
    EXPECT_EQ(session.monochrome, c.monochrome);
    const Colours& e = c.expected;
    EXPECT_EQ(session.colorStatus, e.status);
    EXPECT_EQ(session.colorLabels, e.labels);
    EXPECT_EQ(session.colorTimeLeft, e.timeLeft);
    EXPECT_EQ(session.colorTimeUp, e.timeUp);
    EXPECT_EQ(session.colorIdle, e.idle);
    EXPECT_EQ(session.colorIdleWarning, e.idleWarning);
    EXPECT_EQ(session.colorName, e.name);
    EXPECT_EQ(session.colorAlias, e.alias);
    EXPECT_EQ(session.colorBaud, e.baud);
    EXPECT_EQ(session.colorMultitasker, e.multitasker);
    EXPECT_EQ(session.colorEmulation, e.emulation);
  }
}

TEST_F(StartUp, CreditsAppearOnlyWhileTheRightShiftKeyIsHeld) {
  const struct {
    // Only the lowest bit matters: FEh has every other bit set and shows nothing, while 03h, with
    // both shift keys held, shows the credits.
    uint8_t shiftState;
    bool credits;
  } cases[] = {{0x00, false}, {0x02, false}, {0xFE, false}, {0x01, true}, {0x03, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shiftState));
    platform::ResetConsole();
    // The fixture's records run on across cases, and the checks below compare them whole.
    console.plainText.clear();
    console.sleeps.clear();
    platform::SetBiosAnswers(platform::kVideoModeColorText, c.shiftState);
    std::string screenAtWait;
    int cursorRowAtWait = 0;
    whenSleeping = [&](int) {
      // Each row ends in a bar character, so blank rows stay visible in the joined text.
      for (int row = 1; row <= 6; ++row) screenAtWait += platform::ScreenRowText(row) + "|";
      cursorRowAtWait = platform::CurrentScreen().cursorRow;
    };
    InitDoorSession();
    whenSleeping = nullptr;
    if (!c.credits) {
      EXPECT_EQ(console.plainText, "");
      EXPECT_TRUE(console.sleeps.empty());
      for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(platform::ScreenRowText(row), "");
      continue;
    }
    // The five lines are all there when the wait begins; the empty line
    // after the wait comes only once it is over.
    const std::string author = std::string("Author: ") + kDoorKitAuthor;
    EXPECT_EQ(screenAtWait, "|This program uses software from Quendra Systems...||"
                            "Driver: Quendra Fossil Driver Unit v1.00|" + author + "||");
    EXPECT_EQ(cursorRowAtWait, 6);
    EXPECT_EQ(console.sleeps, std::vector<int>{2500});
    // The cursor stood on row 6 during the wait; the empty line written afterwards moves it to row
    // 7.
    EXPECT_EQ(platform::CurrentScreen().cursorRow, 7);
    EXPECT_EQ(platform::CurrentScreen().cursorColumn, 1);
    EXPECT_TRUE(fossil.calls.empty()) << "the credits are for the local console only";
  }
}

TEST_F(StartUp, SetsEveryDefaultAgainWhateverTheRecordHeld) {
  // A reference to the global record, so the checks after InitDoorSession see its new values and
  // not a copy of the old ones.
  DoorSession& session = doorSession;
  session.callerName = "Old Name";
  session.timeLeft = 77;
  session.comPort = 3;
  session.baudRate = 2400;
  session.linkStarted = session.online = true;
  session.status = SessionStatus::WrongEmulation;
  session.localBell = false;
  session.statusRow = 1;
  session.statusRowShown = 1;
  session.lineCount = 40;
  session.currentForeground = 140;
  session.blinkOn = true;
  session.hooks.localKeyFilter = nullptr;
  session.hooks.carrierLostHandler = [] {};
  // Yellow on blue, so that the attribute of 7 expected below cannot be a leftover.
  platform::SetTextAttribute(0x1E);

  InitDoorSession();
  EXPECT_EQ(platform::TextAttribute(), 7);
  EXPECT_EQ(session.callerName.Length(), 0);
  EXPECT_EQ(session.timeLeft, 0);
  EXPECT_EQ(session.comPort, 0);
  EXPECT_EQ(session.baudRate, 0);
  EXPECT_FALSE(session.linkStarted);
  EXPECT_FALSE(session.online);
  EXPECT_EQ(session.status, SessionStatus::Ok);
  EXPECT_TRUE(session.localOutput);
  EXPECT_TRUE(session.remoteOutput);
  EXPECT_TRUE(session.localBell);
  EXPECT_EQ(session.statusRow, 25);
  EXPECT_EQ(session.statusRowShown, 0);
  // The line count starts at 1, not 0.
  EXPECT_EQ(session.lineCount, 1);
  EXPECT_TRUE(session.plainColorLock);
  EXPECT_EQ(session.currentForeground, 0);
  EXPECT_FALSE(session.blinkOn);
  EXPECT_EQ(session.emulation, EmulationMode::Plain);
  std::string printable;
  for (int c = 32; c <= 126; ++c) printable += static_cast<char>(c);
  // The valid characters are the 95 from blank to tilde, in code order.
  EXPECT_EQ(session.validChars.Text(), printable);
  ASSERT_NE(session.hooks.localKeyFilter, nullptr);
  EXPECT_EQ(session.hooks.localKeyFilter('q'), 'q');
  // 80h lies outside the valid characters, yet the default filter hands it on unchanged.
  EXPECT_EQ(session.hooks.remoteKeyFilter('\x80'), '\x80');
  EXPECT_EQ(session.hooks.displayLineFilter("a line"), "a line");
  // None set: the key wait ends a lost carrier with LostCarrier
  // (KeyWaitDeathTest shows that end).
  EXPECT_EQ(session.hooks.carrierLostHandler, nullptr);
}

// Before StartLink every terminal operation leaves the screen, the cursor,
// the attribute and the caller alone, and reports NotStarted; the drop file
// may already have named a remote caller.
TEST_F(StartUp, TerminalOperationsBeforeTheLinkStartsDoNothing) {
  // With a remote caller already named, an operation that slipped past the gate would show up as a
  // driver call.
  doorSession.comPort = 2;
  doorSession.baudRate = 2400;
  doorSession.emulation = EmulationMode::Ansi;
  for (int row = 1; row <= kScreenRows; ++row) door_test::MarkRow(row);
  platform::SetCursor(5, 7);
  // A key waits on both sides, so the 0 from WaitKey and the false from RemoteKeyWaiting come from
  // the gate and not from empty queues.
  console.PushKey('k');
  fossil.QueueInput("r");

  const struct {
    const char* what;
    // The lambdas capture nothing and so convert to plain function pointers; results are checked
    // inside them, since the loop sees no return value.
    void (*operation)();
  } operations[] = {
      {"WriteText", [] { WriteText("text"); }},
      {"WriteLine", [] { WriteLine("line", 2); }},
      {"WriteToCaller", [] { WriteToCaller("code", 1); }},
      {"EraseChars", [] { EraseChars(3); }},
      {"ClearScreen", [] { ClearScreen(); }},
      {"SetColor", [] { SetColor(31); }},
      {"SetForeground", [] { SetForeground(4); }},
      {"SetBackground", [] { SetBackground(1); }},
      {"WaitKey", [] { EXPECT_EQ(WaitKey(), 0); }},
      {"RemoteKeyWaiting", [] { EXPECT_FALSE(RemoteKeyWaiting()); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.what);
    // Without this reset the first operation's NotStarted would satisfy the check for all the
    // later ones.
    doorSession.status = SessionStatus::Ok;
    op.operation();
    EXPECT_EQ(doorSession.status, SessionStatus::NotStarted);
    for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(platform::ScreenRowText(row), RowMark(row));
    EXPECT_EQ(platform::CursorColumn(), 5);
    EXPECT_EQ(platform::CursorRow(), 7);
    EXPECT_EQ(platform::TextAttribute(), 7);
    EXPECT_TRUE(fossil.calls.empty());
    // The local key must stay queued, even after WaitKey.
    EXPECT_EQ(console.KeysLeft(), 1u);
    EXPECT_EQ(console.bells, 0);
  }
  EXPECT_EQ(doorSession.currentForeground, 0);
  EXPECT_EQ(doorSession.statusRowShown, 0) << "no status line before the link";
  // Only WriteLine (and WriteToCaller through it) counts its line ends,
  // gate or not.
  EXPECT_EQ(doorSession.lineCount, 1 + 2 + 1);
}

}  // namespace
