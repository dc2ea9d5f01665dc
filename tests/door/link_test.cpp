// The start of the link: the FOSSIL port numbering, the driver's answer and
// its identification on the status row, what differs between a local and a
// remote caller, the caller's time; the end of the door session; and the
// time text.
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "door/key_wait.h"
#include "door/session_clock.h"
#include "tests/support/door_fixture.h"

namespace {

using door_test::DoorTest;
using door_test::FactsAre;
using door_test::MarkRow;
using door_test::RowMark;
using door_test::TextAt;
using door_test::UniformAttribute;
using door_test::Visible;

using LinkStart = DoorTest;
using LinkEndDeathTest = DoorTest;

// Starts and ends door sessions against a scripted FOSSIL driver, console and clock, then compares
// the recorded calls, the screen and the global doorSession with what is expected. The tests share
// doorSession, so loops call InitDoorSession before each start, and records that are compared
// whole are cleared first. Text shown only during the driver's wait is sampled by whenSleeping,
// which runs inside that wait. The end of a session stops the process, so those tests run it in a
// child and read its state back as text built by facts.
const std::string kInitialising = PadRight(" Initializing Fossil Communications Driver... ", 80);

TEST_F(LinkStart, ComPortNumbersAddressFossilPortsFromZero) {
  const struct {
    // Zero and negative numbers are raised to 1, so -5 is kept as COM1 and its calls go to FOSSIL
    // port 0.
    int32_t comPort;
    uint16_t fossilPort;
    int32_t kept;
  } cases[] = {{0, 0, 1}, {-5, 0, 1}, {1, 0, 1}, {2, 1, 2}, {4, 3, 4}, {8, 7, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comPort);
    InitDoorSession();
    // The event log is compared as a whole string, so what earlier cases recorded has to go before
    // the start under test.
    ForgetRecords();
    StartLink(c.comPort, 2400, "Bob", "Bob", 600, EmulationMode::Ansi, 25);
    EXPECT_EQ(doorSession.comPort, c.kept);
    // Function 04h initialises, 1Bh asks for the identification, and a sleep of 1000 ms follows.
    EXPECT_EQ(events, "F04 F1B S1000");
    // With an empty call list the port loop below would pass without checking anything.
    ASSERT_FALSE(fossil.calls.empty());
    for (const platform::FossilCall& call : fossil.calls) EXPECT_EQ(call.port, c.fossilPort);
    EXPECT_EQ(fossil.calls[1].cx, 100) << "the information buffer's size";
  }
}

TEST_F(LinkStart, OnlyTheSignatureAnswerCountsAsADriver) {
  const struct {
    // The whole 16-bit answer has to match: one bit off (1955h), the bytes swapped (5419h) and a
    // wrong high byte (1854h) all count as no driver.
    uint16_t answer;
    bool driver;
  } cases[] = {{0x1954, true}, {0x1955, false}, {0x5419, false}, {0x0000, false}, {0x1854, false},
               {0xFFFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    platform::ResetConsole();
    InitDoorSession();
    ForgetRecords();
    fossil.initialiseAnswer = c.answer;
    std::string shownDuringWait;
    int attributeDuringWait = -1;
    // The bar later overwrites row 25, so the driver's line can be read only while the start is
    // still sleeping.
    whenSleeping = [&](int) {
      shownDuringWait = TextAt(1, 25, 80);
      attributeDuringWait = UniformAttribute(1, 25, 80);
    };
    StartLink(3, 19200, "Robert Smith", "Bob", 600, EmulationMode::Ansi, 25);
    // The callback holds references to this iteration's locals and must be gone before they are.
    whenSleeping = nullptr;

    // Without a driver the identification is not asked for, but the one-second wait still takes
    // place.
    EXPECT_EQ(events, c.driver ? "F04 F1B S1000" : "F04 S1000");
    EXPECT_EQ(doorSession.status, c.driver ? SessionStatus::Ok : SessionStatus::NoFossilDriver);
    // With no driver nothing replaces the first message, so it stays up for the whole wait.
    EXPECT_EQ(shownDuringWait, c.driver ? PadRight(" Driver: Scripted FOSSIL driver", 80) : kInitialising);
    EXPECT_EQ(attributeDuringWait, 27);
    // The start completes either way.
    EXPECT_TRUE(doorSession.linkStarted);
    EXPECT_TRUE(doorSession.online);
    EXPECT_EQ(doorSession.callerName.Text(), "Robert Smith");
    EXPECT_EQ(doorSession.callerAlias.Text(), "Bob");
    EXPECT_EQ(doorSession.timeLeft, 600);
    EXPECT_EQ(TextAt(2, 25, 19), "Bob  Robert Smith  ");
    // The speed ends in column 53, so five digits begin in column 49.
    EXPECT_EQ(TextAt(49, 25, 5), "19200");
  }
}

// The identification goes on the status row after " Driver: ", cut to 80
// characters, padded to 80 and otherwise written whole, running on into the
// next row. Row 1 holds the bar here so that the row after it shows that.
TEST_F(LinkStart, DriverLineIsCutAtEightyCharactersOfIdentification) {
  const struct {
    size_t length;
    // The prefix takes 9 cells, so 71 characters fill the row exactly and 72 put one cell on the
    // next. From 80 characters on the cut holds the line at 89, which leaves 9.
    size_t cellsOnNextRow;
  } cases[] = {{10, 0}, {71, 0}, {72, 1}, {75, 4}, {80, 9}, {81, 9}, {200, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    platform::ResetConsole();
    InitDoorSession();
    std::string identification;
    // Neighbouring letters differ, so a line shifted or cut one character off does not match.
    for (size_t i = 0; i < c.length; ++i) identification += static_cast<char>('A' + i % 26);
    fossil.identification = identification;
    std::string row1;
    std::string row2;
    int row2Attribute = -1;
    int afterAttribute = -1;
    whenSleeping = [&](int) {
      row1 = TextAt(1, 1, 80);
      row2 = TextAt(1, 2, static_cast<int>(c.cellsOnNextRow));
      row2Attribute = UniformAttribute(1, 2, static_cast<int>(c.cellsOnNextRow));
      // This is the first cell after the line's end on row 2, or column 1 when nothing runs over.
      afterAttribute = platform::CellAttribute(static_cast<int>(c.cellsOnNextRow) + 1, 2);
    };
    StartLink(1, 2400, "Bob", "Bob", 600, EmulationMode::Ansi, 1);
    whenSleeping = nullptr;
    const std::string line = PadRight(" Driver: " + identification.substr(0, 80), 80);
    // This checks the table against the expected line itself; the screen is compared below.
    EXPECT_EQ(line.size(), 80 + c.cellsOnNextRow);
    EXPECT_EQ(row1, line.substr(0, 80));
    if (c.cellsOnNextRow > 0) {
      EXPECT_EQ(row2, line.substr(80));
      EXPECT_EQ(row2Attribute, 27);
    }
    EXPECT_EQ(afterAttribute, 7) << "nothing past the line is written";
  }
}

TEST_F(LinkStart, RemoteStartWithoutStatusRowWritesNothing) {
  // The -1 survives if the wait never comes, so the check for 0 also proves that the callback ran.
  int changedDuringWait = -1;
  whenSleeping = [&](int) {
    changedDuringWait = 0;
    for (int row = 1; row <= 25; ++row) changedDuringWait += platform::ScreenRowText(row).size() > 0;
  };
  StartLink(2, 2400, "Bob", "Bob", 600, EmulationMode::Ansi, 0);
  EXPECT_EQ(changedDuringWait, 0);
  EXPECT_EQ(events, "F04 F1B S1000");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(platform::ScreenRowText(row), "");
}

TEST_F(LinkStart, LocalCallerLeavesTheDriverAloneAndKeepsTheLocalBell) {
  doorSession.status = SessionStatus::WrongEmulation;  // left by an earlier operation
  // A speed of 0 makes the caller local, even though a COM port is given.
  StartLink(2, 0, "Bob", "Bob", 600, EmulationMode::Ansi, 25);
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_TRUE(console.sleeps.empty());
  EXPECT_TRUE(doorSession.localBell);
  // A local start leaves the status as it was, where a remote start sets it from the driver's
  // answer.
  EXPECT_EQ(doorSession.status, SessionStatus::WrongEmulation);
  EXPECT_TRUE(doorSession.linkStarted);
  EXPECT_TRUE(doorSession.online);
  EXPECT_EQ(TextAt(49, 25, 5), "Local");

  // The second start needs a fresh record, because the first left the link started.
  InitDoorSession();
  StartLink(2, 2400, "Bob", "Bob", 600, EmulationMode::Ansi, 25);
  EXPECT_FALSE(doorSession.localBell);
  EXPECT_EQ(console.sleeps, std::vector<int>{1000});
}

TEST_F(LinkStart, TimeLeftAboveSixtyThousandBecomes59999) {
  const struct {
    // 60000 itself is kept, while 60001 drops to 59999, below the limit and not onto it. Negative
    // times pass unchanged.
    int32_t given;
    int32_t kept;
  } cases[] = {{60001, 59999}, {60000, 60000}, {59999, 59999}, {2147483647, 59999}, {0, 0}, {-30, -30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    InitDoorSession();
    StartLocal(EmulationMode::Ansi, 25, c.given);
    EXPECT_EQ(doorSession.timeLeft, c.kept);
  }
}

TEST_F(LinkStart, NameAndAliasKeepTheirFirst35Characters) {
  const std::string forty = "A caller whose name runs on for 40 chars";
  ASSERT_EQ(forty.size(), 40u);
  StartLink(0, 0, forty, "  alias  ", 600, EmulationMode::Plain, 25);
  // The 35th character is the blank after "40", so the kept name ends in a blank that must not be
  // trimmed.
  EXPECT_EQ(doorSession.callerName.Text(), forty.substr(0, 35));
  EXPECT_EQ(doorSession.callerAlias.Text(), "  alias  ");
  EXPECT_EQ(doorSession.emulation, EmulationMode::Plain);
}

// The initial values are ones the hook must replace: a link already started, 99 driver calls and
// row 0 would each fail the checks.
struct HookView {
  int runs = 0;
  bool linkStarted = true;
  size_t fossilCalls = 99;
  int statusRow = 0;
};
HookView hookView;
// The hook's lambda captures nothing, so it reaches the fixture's driver through this pointer,
// which is set only for the length of the test.
const platform::ScriptedFossil* hookFossil = nullptr;

TEST_F(LinkStart, LinkStartHookRunsBeforeAnythingElse) {
  hookView = HookView{};
  hookFossil = &fossil;
  doorSession.hooks.linkStartHook = [] {
    ++hookView.runs;
    hookView.linkStarted = doorSession.linkStarted;
    hookView.fossilCalls = hookFossil->calls.size();
    hookView.statusRow = doorSession.statusRow;
  };
  StartLink(2, 2400, "Bob", "Bob", 600, EmulationMode::Ansi, 1);
  EXPECT_EQ(hookView.runs, 1);
  EXPECT_FALSE(hookView.linkStarted);
  EXPECT_EQ(hookView.fossilCalls, 0u);
  EXPECT_EQ(hookView.statusRow, 25) << "the status row is not yet the new one";
  hookFossil = nullptr;
}

// The door session clock starts after the driver's second of waiting: the
// wait is not charged to the caller.
TEST_F(LinkStart, ClockStartsAfterTheDriversWait) {
  // The simulated clock moves with the wait, 1000 ms becoming one second; otherwise the wait would
  // cost no time and the test would prove nothing.
  whenSleeping = [this](int milliseconds) { clock.Advance(milliseconds / 1000); };
  doorSession.idleSeconds = 50;
  StartRemote(EmulationMode::Ansi, 25, 600);
  whenSleeping = nullptr;
  EXPECT_EQ(doorSession.idleSeconds, 0);
  EXPECT_EQ(doorSession.lastClock, ClockSeconds());
  // The key is queued beforehand, so no time passes in the key wait. A clock read before the
  // driver's wait would leave 599 here.
  console.PushKey('k');
  ASSERT_EQ(WaitKey(), 'k');
  EXPECT_EQ(doorSession.timeLeft, 600);
}

TEST_F(LinkStart, FromDropFileStartsWithWhatTheDropFileGave) {
  doorSession.comPort = 4;
  doorSession.baudRate = 9600;
  doorSession.callerName = "Robert Smith";
  doorSession.callerAlias = "Bob";
  // The drop file's time goes through the same limit as a time passed to StartLink, so 61000
  // becomes 59999.
  doorSession.timeLeft = 61000;
  doorSession.emulation = EmulationMode::Avatar;
  StartLinkFromDropFile(25);
  ASSERT_FALSE(fossil.calls.empty());
  EXPECT_EQ(fossil.calls[0].function, 0x04);
  EXPECT_EQ(fossil.calls[0].port, 3);
  EXPECT_EQ(doorSession.statusRow, 25);
  EXPECT_EQ(doorSession.baudRate, 9600);
  EXPECT_EQ(doorSession.timeLeft, 59999);
  EXPECT_EQ(doorSession.emulation, EmulationMode::Avatar);
  EXPECT_EQ(TextAt(2, 25, 17), "Bob  Robert Smith");
  EXPECT_EQ(TextAt(50, 25, 4), "9600");
  EXPECT_EQ(TextAt(55, 25, 4), "Avt0");
}

// --- the end ---

std::string barAtShutdown;
// It appends, so a hook run twice would show two entries. "/7;" stands for a blank row in
// attribute 7, meaning the bar was already gone when the hook ran.
void NoteBarAtShutdown() {
  barAtShutdown += platform::ScreenRowText(25) + "/" + std::to_string(UniformAttribute(1, 25, 80)) + ";";
}

TEST_F(LinkEndDeathTest, RemoteEndFlushesWaitsReleasesThenStopsWithTheExitCode) {
  StartLink(4, 2400, "Bob", "Bob", 600, EmulationMode::Ansi, 25);
  ForgetRecords();
  // The expected 23 is 17h: the end keeps the blue background but drops the blinking and turns the
  // foreground light grey.
  platform::SetTextAttribute(0x9C);  // blinking light red on blue
  doorSession.exitCode = 3;
  doorSession.hooks.shutdownHook = NoteBarAtShutdown;
  // Changes made in the child process never reach the parent's memory, so they are turned into
  // text for the matcher.
  facts = [this] {
    std::string ports;
    for (const platform::FossilCall& call : fossil.calls) ports += std::to_string(call.port);
    return "events=" + events + " ports=" + ports + " sent=" + Visible(fossil.transmitted) +
           " shutdown=" + barAtShutdown + " attribute=" + std::to_string(platform::TextAttribute());
  };
  // The order is flush (08h), a wait of 500 ms, then release (05h). Both driver calls go to port
  // 3, which is COM4.
  EXPECT_EXIT(
      {
        RegisterFactsHandler();
        EndDoorSession();
      },
      ::testing::ExitedWithCode(3), FactsAre("events=F08 S500 F05 ports=33 sent= shutdown=/7; attribute=23"));
}

TEST_F(LinkEndDeathTest, LocalEndTouchesNoDriverAndNoStatusRowWhenThereIsNone) {
  const struct {
    uint8_t statusRow;
    // "/7" is a bar row blanked to attribute 7, and "mark" is a row that still holds its marker.
    const char* bar;
  } cases[] = {{25, "/7"}, {0, "mark"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.statusRow));
    platform::ResetConsole();
    InitDoorSession();
    StartLocal(EmulationMode::Ansi, c.statusRow);
    MarkRow(24);
    // Row 25 is marked only when there is no bar, since the marker would otherwise overwrite the
    // bar whose removal is tested.
    if (c.statusRow == 0) MarkRow(25);
    ForgetRecords();
    facts = [this] {
      const std::string bar = platform::ScreenRowText(25) == RowMark(25)
                                  ? "mark"
                                  : platform::ScreenRowText(25) + "/" + std::to_string(UniformAttribute(1, 25, 80));
      return "calls=" + std::to_string(fossil.calls.size()) + " events=" + events + " bar=" + bar +
             " row24=" + std::to_string(platform::ScreenRowText(24) == RowMark(24));
    };
    EXPECT_EXIT(
        {
          RegisterFactsHandler();
          EndDoorSession();
        },
        ::testing::ExitedWithCode(0), FactsAre("calls=0 events= bar=" + std::string(c.bar) + " row24=1"));
  }
}

TEST(TimeText, HoursMinutesAndSecondsOfTheTimeLeft) {
  // Hours grow past two digits, and a single minus sign stands in front of the whole text. The
  // lowest value has no positive counterpart in 32 bits, yet must give 596523:14:08.
  const struct {
    int32_t timeLeft;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},          {-5, "-00:00:05"},          {3725, "01:02:05"},
      {360000, "100:00:00"},    {59, "00:00:59"},           {60, "00:01:00"},
      {3599, "00:59:59"},       {3600, "01:00:00"},         {-3725, "-01:02:05"},
      {86399, "23:59:59"},      {2147483647, "596523:14:07"}, {-2147483647 - 1, "-596523:14:08"},
  };
  for (const auto& c : cases) {
    doorSession.timeLeft = c.timeLeft;
    EXPECT_EQ(TimeText(), c.text) << c.timeLeft;
  }
  // This test has no fixture to restore the global record, so it resets the time itself.
  doorSession.timeLeft = 0;
}

}  // namespace
