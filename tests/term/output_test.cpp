// Writing to both sides: which side gets each character and in which order,
// line ends, codes for the caller alone, the bell, erasing typed characters
// and clearing the screen, for local and remote callers.
#include <string>
#include <vector>

#include "door/key_wait.h"
#include "term/color.h"
#include "term/output.h"
#include "tests/support/door_fixture.h"

namespace {

using door_test::DoorTest;
using door_test::MarkRow;
using door_test::RowMark;
using door_test::TextAt;
using door_test::UniformAttribute;
using door_test::Visible;

using Output = DoorTest;

// The caller is handed the text first, as one run, and the local screen
// takes it after: the caller's bytes never wait for the local screen.
TEST_F(Output, TheCallerGetsTheTextBeforeTheConsole) {
  StartRemote();
  // Bringing the link up may already have left calls and bytes in the driver's record, so they are
  // dropped here; the exact count of five calls below depends on it.
  ForgetRecords();
  std::vector<int> cursorAtTransmit;
  whenCalled = [&](const platform::FossilCall& call) {
    // Samples the local cursor at each function 0x01 call, the one that carries a character in al.
    // Column 1 all five times means nothing was drawn yet; output that alternated between the
    // sides would give 1, 2, 3, 4, 5.
    if (call.function == 0x01) cursorAtTransmit.push_back(platform::CursorColumn());
  };
  WriteText("Hello");
  EXPECT_EQ(fossil.transmitted, "Hello");
  EXPECT_EQ(TextAt(1, 1, 5), "Hello");
  EXPECT_EQ(cursorAtTransmit, (std::vector<int>{1, 1, 1, 1, 1})) << "the caller's run comes first";
  ASSERT_EQ(fossil.calls.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fossil.calls[i].function, 0x01);
    EXPECT_EQ(fossil.calls[i].port, 1);
    EXPECT_EQ(fossil.calls[i].al, static_cast<uint8_t>("Hello"[i]));
  }
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
}

// Runs one text through each combination of switches and speed. A baud rate of 0 marks a local
// caller, who gets nothing through the driver even with remoteOutput on.
TEST_F(Output, SidesFollowTheOutputSwitchesAndTheSpeed) {
  const struct {
    const char* what;
    int32_t baudRate;
    bool localOutput;
    bool remoteOutput;
    const char* shown;
    const char* sent;
  } cases[] = {
      {"remote, both sides", 2400, true, true, "x\xB3y", "x\xB3y"},
      {"remote, caller only", 2400, false, true, "", "x\xB3y"},
      {"remote, console only", 2400, true, false, "x\xB3y", ""},
      {"local caller", 0, true, true, "x\xB3y", ""},
      {"local caller, console off", 0, false, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The console and the session record outlive a case, so both are reset before the link starts;
    // otherwise text and the cursor row would carry over into the next case.
    platform::ResetConsole();
    InitDoorSession();
    StartLink(1, c.baudRate, "Bob", "Bob", 600, EmulationMode::Ansi, 25);
    ForgetRecords();
    // The switches are set only after StartLink, so the case's values are the ones in force when
    // the text is written.
    doorSession.localOutput = c.localOutput;
    doorSession.remoteOutput = c.remoteOutput;
    WriteText("x\xB3y");
    WriteLine("", 1);
    EXPECT_EQ(platform::ScreenRowText(1), c.shown);
    const std::string sent = c.sent;
    // The line end from WriteLine goes only where the text goes, so a case that sends no text
    // expects no CR LF either.
    EXPECT_EQ(Visible(fossil.transmitted), Visible(sent.empty() ? sent : sent + "\r\n"));
    EXPECT_EQ(platform::CursorRow(), c.localOutput ? 2 : 1);
    if (c.baudRate == 0) {
      EXPECT_TRUE(fossil.calls.empty());
    }
  }
}

// The count starts at 1 and grows by lineEnds, whatever the text: two line ends give 3. With -1 no
// line end is sent, yet the count still drops to 0.
TEST_F(Output, WriteLineEndsLinesOnBothSidesAndCountsThem) {
  const struct {
    std::string text;
    int16_t lineEnds;
    const char* sent;
    int cursorRow;
    int cursorColumn;
    uint16_t lineCount;
  } cases[] = {
      {"", 2, "<0D><0A><0D><0A>", 3, 1, 3},
      {"abc", 1, "abc<0D><0A>", 2, 1, 2},
      {"abc", 0, "abc", 1, 4, 1},
      {"abc", -1, "abc", 1, 4, 0},
      {"", 0, "", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.lineEnds));
    platform::ResetConsole();
    InitDoorSession();
    StartRemote();
    ForgetRecords();
    WriteLine(c.text, c.lineEnds);
    EXPECT_EQ(Visible(fossil.transmitted), c.sent);
    EXPECT_EQ(platform::ScreenRowText(1), c.text);
    EXPECT_EQ(platform::CursorRow(), c.cursorRow);
    EXPECT_EQ(platform::CursorColumn(), c.cursorColumn);
    EXPECT_EQ(doorSession.lineCount, c.lineCount);
  }
}

TEST_F(Output, WriteToCallerLeavesTheConsoleAndItsSwitchAlone) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local);
    platform::ResetConsole();
    InitDoorSession();
    StartRemote();
    ForgetRecords();
    doorSession.localOutput = local;
    // A clear code shows up any leak: drawn locally it would leave characters on row 1, and its
    // line end would move the cursor to row 2. The line count still rises from 1 to 2.
    WriteToCaller("\x1b[2J", 1);
    EXPECT_EQ(Visible(fossil.transmitted), "<1B>[2J<0D><0A>");
    EXPECT_EQ(platform::ScreenRowText(1), "");
    EXPECT_EQ(platform::CursorRow(), 1);
    // Checked with the switch on and off, so a version that always turned it back on afterwards
    // would fail the second pass.
    EXPECT_EQ(doorSession.localOutput, local);
    EXPECT_EQ(doorSession.lineCount, 2);
  }
}

TEST_F(Output, BellSoundsLocallyOnlyWhileTheLocalBellIsOn) {
  const struct {
    const char* what;
    int32_t baudRate;
    bool forceLocalBell;
    int bells;
    const char* sent;
  } cases[] = {
      {"remote: the start clears the local bell", 2400, false, 0, "a<07>b"},
      {"remote with the local bell put back", 2400, true, 1, "a<07>b"},
      {"local caller", 0, false, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResetConsole();
    InitDoorSession();
    StartLink(1, c.baudRate, "Bob", "Bob", 600, EmulationMode::Ansi, 25);
    ForgetRecords();
    // Set after StartLink, because the start of a remote session clears it. The other cases leave
    // the flag alone and so test what the start chose.
    if (c.forceLocalBell) doorSession.localBell = true;
    WriteText("a\ab");
    EXPECT_EQ(console.bells, c.bells);
    EXPECT_EQ(Visible(fossil.transmitted), c.sent);
    EXPECT_EQ(platform::ScreenRowText(1), "ab") << "a bell is never drawn";
  }
}

TEST_F(Output, LocalSessionNeverCallsTheDriver) {
  StartLocal(EmulationMode::Ansi);
  WriteText("text\a");
  WriteLine("line", 2);
  WriteToCaller("\x1b[0m", 1);
  EraseChars(2);
  ClearScreen();
  SetColor(0x9E);
  SetForeground(3);
  SetBackground(4);
  // What a driver would hold is never asked for.
  fossil.QueueInput("r");
  console.PushKey('k');
  EXPECT_EQ(WaitKey(), 'k');
  EXPECT_FALSE(RemoteKeyWaiting());
  // The records are not cleared after StartLocal, so a driver call made during the start would
  // fail here too.
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_EQ(fossil.InputLeft(), 1u);
}

// The three runs share 255 characters, filled in order. A count of 85 fits exactly; 86 leaves 255
// - 172 = 83 for the last run; 200 leaves 55 blanks and no backspaces after them. Zero and
// negative counts send nothing.
TEST_F(Output, EraseCharsSendsBackspacesBlanksBackspacesCutAt255) {
  const struct {
    int16_t count;
    size_t backspaces;
    size_t blanks;
    size_t backspacesAgain;
  } cases[] = {{0, 0, 0, 0},    {-4, 0, 0, 0},    {1, 1, 1, 1},     {3, 3, 3, 3},
               {85, 85, 85, 85}, {86, 86, 86, 83}, {100, 100, 100, 55}, {200, 200, 55, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    InitDoorSession();
    StartRemote();
    ForgetRecords();
    EraseChars(c.count);
    const std::string expected =
        std::string(c.backspaces, '\b') + std::string(c.blanks, ' ') + std::string(c.backspacesAgain, '\b');
    EXPECT_EQ(Visible(fossil.transmitted), Visible(expected));
  }
}

TEST_F(Output, EraseCharsBlanksTheCharactersLeftOfTheCursor) {
  StartRemote();
  WriteText("abcdef");
  EraseChars(3);
  EXPECT_EQ(platform::ScreenRowText(1), "abc");
  EXPECT_EQ(platform::CursorColumn(), 4);
  // A second erase without writing in between shows that the first left the cursor just after the
  // remaining text, at column 4.
  EraseChars(1);
  EXPECT_EQ(platform::ScreenRowText(1), "ab");
  EXPECT_EQ(platform::CursorColumn(), 3);
}

// Emulation value 3 matches none of the named modes: the caller is sent nothing, but the local
// window is cleared all the same. The clear also reaches the console while localOutput is off.
TEST_F(Output, ClearScreenSendsTheEmulationsCodeAndClearsTheWindowOnly) {
  const struct {
    EmulationMode emulation;
    const char* sent;
  } cases[] = {{EmulationMode::Plain, "<0C>"},
               {EmulationMode::Ansi, "<1B>[2J"},
               {EmulationMode::Avatar, "<0C>"},
               {static_cast<EmulationMode>(3), ""}};
  for (bool local : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.emulation)) + (local ? "" : ", console off"));
      platform::ResetConsole();
      InitDoorSession();
      StartRemote(c.emulation);
      // Marks go on after the start, and on row 24 as well, which lies below the window of rows 1
      // to 23 and so shows a clear that goes too far.
      for (int row = 1; row <= 24; ++row) MarkRow(row);
      platform::SetCursor(9, 9);
      // Raises the line count from 1 to 4 and moves the cursor, so the later checks for count 1
      // and position 1,1 can't pass by leftover values.
      WriteLine("counted", 3);
      ForgetRecords();
      // The blanks must take the attribute current at the time of the clear, so it is set last,
      // after the marks and text are drawn.
      platform::SetTextAttribute(0x1F);
      doorSession.localOutput = local;
      ClearScreen();
      EXPECT_EQ(Visible(fossil.transmitted), c.sent);
      EXPECT_EQ(doorSession.lineCount, 1);
      for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(platform::ScreenRowText(row), "") << "row " << row;
        EXPECT_EQ(UniformAttribute(1, row, 80), 0x1F) << "row " << row;
      }
      EXPECT_EQ(platform::ScreenRowText(24), RowMark(24));
      EXPECT_EQ(TextAt(61, 25, 3), "KP:");
      EXPECT_EQ(platform::CursorColumn(), 1);
      EXPECT_EQ(platform::CursorRow(), 1);
    }
  }
}

}  // namespace
