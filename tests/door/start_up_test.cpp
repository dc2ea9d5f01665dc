// InitDoorSession: the multitasker checks and their order, SHARE, the
// display type and the status colours, the credits; and the gate that keeps
// every terminal operation quiet until the link is started.
#include <string>

#include "door/key_wait.h"
#include "door_fixture.h"
#include "term/color.h"
#include "term/output.h"

namespace {

using door_test::DoorTest;
using door_test::RowMark;
using platform::kScreenRows;

using StartUp = DoorTest;

struct DetectionCase {
  const char* what;
  uint8_t dosMajor;  // 0: the platform's own answer (below 10)
  uint8_t desqviewAnswer;
  uint8_t windowsAnswer;
  Multitasker expected;
  const char* trace;  // every multiplex call, in order
};

TEST_F(StartUp, MultitaskerChecksStopAtTheFirstThatAnswers) {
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
    multiplex.desqviewAnswer = c.desqviewAnswer;
    multiplex.int2fAnswers[0x1600] = c.windowsAnswer;
    multiplex.calls.clear();
    InitDoorSession();
    EXPECT_EQ(doorSession.multitasker, c.expected);
    EXPECT_EQ(multiplex.Trace(), c.trace);
  }
}

TEST_F(StartUp, ShareIsLoadedOnlyWhenItsCheckAnswersFFh) {
  const struct {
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
  const Colours colour{27, 25, 27, 28, 27, 154, 30, 31, 25, 25, 25};
  const Colours mono{112, 112, 112, 112, 112, 112, 112, 112, 112, 112, 112};
  const struct {
    uint8_t mode;
    bool monochrome;
    Colours expected;
  } cases[] = {{7, true, mono}, {3, false, colour}, {2, false, colour}, {7, true, mono}, {0, false, colour}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    platform::SetBiosAnswers(c.mode, 0);
    InitDoorSession();
    const DoorSession& s = doorSession;
    EXPECT_EQ(s.monochrome, c.monochrome);
    const Colours& e = c.expected;
    EXPECT_EQ(s.colorStatus, e.status);
    EXPECT_EQ(s.colorLabels, e.labels);
    EXPECT_EQ(s.colorTimeLeft, e.timeLeft);
    EXPECT_EQ(s.colorTimeUp, e.timeUp);
    EXPECT_EQ(s.colorIdle, e.idle);
    EXPECT_EQ(s.colorIdleWarning, e.idleWarning);
    EXPECT_EQ(s.colorName, e.name);
    EXPECT_EQ(s.colorAlias, e.alias);
    EXPECT_EQ(s.colorBaud, e.baud);
    EXPECT_EQ(s.colorMultitasker, e.multitasker);
    EXPECT_EQ(s.colorEmulation, e.emulation);
  }
}

TEST_F(StartUp, CreditsAppearOnlyWhileTheRightShiftKeyIsHeld) {
  const struct {
    uint8_t shiftState;
    bool credits;
  } cases[] = {{0x00, false}, {0x02, false}, {0xFE, false}, {0x01, true}, {0x03, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shiftState));
    platform::ResetConsole();
    console.plainText.clear();
    console.sleeps.clear();
    platform::SetBiosAnswers(platform::kVideoModeColorText, c.shiftState);
    std::string screenAtWait;
    int cursorRowAtWait = 0;
    whenSleeping = [&](int) {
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
    EXPECT_EQ(platform::CurrentScreen().cursorRow, 7);
    EXPECT_EQ(platform::CurrentScreen().cursorColumn, 1);
    EXPECT_TRUE(fossil.calls.empty()) << "the credits are for the local console only";
  }
}

TEST_F(StartUp, SetsEveryDefaultAgainWhateverTheRecordHeld) {
  DoorSession& s = doorSession;
  s.callerName = "Old Name";
  s.timeLeft = 77;
  s.comPort = 3;
  s.baudRate = 2400;
  s.linkStarted = s.online = true;
  s.status = SessionStatus::WrongEmulation;
  s.localBell = false;
  s.statusRow = 1;
  s.statusRowShown = 1;
  s.lineCount = 40;
  s.currentForeground = 140;
  s.blinkOn = true;
  s.hooks.localKeyFilter = nullptr;
  s.hooks.carrierLostHandler = [] {};
  platform::SetTextAttribute(0x1E);

  InitDoorSession();
  EXPECT_EQ(platform::TextAttribute(), 7);
  EXPECT_EQ(s.callerName.Length(), 0);
  EXPECT_EQ(s.timeLeft, 0);
  EXPECT_EQ(s.comPort, 0);
  EXPECT_EQ(s.baudRate, 0);
  EXPECT_FALSE(s.linkStarted);
  EXPECT_FALSE(s.online);
  EXPECT_EQ(s.status, SessionStatus::Ok);
  EXPECT_TRUE(s.localOutput);
  EXPECT_TRUE(s.remoteOutput);
  EXPECT_TRUE(s.localBell);
  EXPECT_EQ(s.statusRow, 25);
  EXPECT_EQ(s.statusRowShown, 0);
  EXPECT_EQ(s.lineCount, 1);
  EXPECT_TRUE(s.plainColorLock);
  EXPECT_EQ(s.currentForeground, 0);
  EXPECT_FALSE(s.blinkOn);
  EXPECT_EQ(s.emulation, EmulationMode::Plain);
  std::string printable;
  for (int c = 32; c <= 126; ++c) printable += static_cast<char>(c);
  EXPECT_EQ(s.validChars.Text(), printable);
  ASSERT_NE(s.hooks.localKeyFilter, nullptr);
  EXPECT_EQ(s.hooks.localKeyFilter('q'), 'q');
  EXPECT_EQ(s.hooks.remoteKeyFilter('\x80'), '\x80');
  EXPECT_EQ(s.hooks.displayLineFilter("a line"), "a line");
  // None set: the key wait ends a lost carrier with LostCarrier
  // (KeyWaitDeathTest shows that end).
  EXPECT_EQ(s.hooks.carrierLostHandler, nullptr);
}

// Before StartLink every terminal operation leaves the screen, the cursor,
// the attribute and the caller alone, and reports NotStarted; the drop file
// may already have named a remote caller.
TEST_F(StartUp, TerminalOperationsBeforeTheLinkStartsDoNothing) {
  doorSession.comPort = 2;
  doorSession.baudRate = 2400;
  doorSession.emulation = EmulationMode::Ansi;
  for (int row = 1; row <= kScreenRows; ++row) door_test::MarkRow(row);
  platform::SetCursor(5, 7);
  console.PushKey('k');
  fossil.QueueInput("r");

  const struct {
    const char* what;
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
    doorSession.status = SessionStatus::Ok;
    op.operation();
    EXPECT_EQ(doorSession.status, SessionStatus::NotStarted);
    for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(platform::ScreenRowText(row), RowMark(row));
    EXPECT_EQ(platform::CursorColumn(), 5);
    EXPECT_EQ(platform::CursorRow(), 7);
    EXPECT_EQ(platform::TextAttribute(), 7);
    EXPECT_TRUE(fossil.calls.empty());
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
