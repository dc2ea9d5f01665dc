// The terminal view on a pseudo-terminal: what it draws, read back by a
// small terminal, its raw mode and its giving the terminal back, its keys,
// small terminals and resizes.
#include "platform/linux/terminal_view.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/linux/cp437.h"
#include "platform/linux/input_wait.h"
#include "platform/standins/console_for_tests.h"
#include "pseudo_terminal.h"
#include "tests/support/terminal_screen.h"

using namespace platform;

using doortest::TerminalMode;
using doortest::TerminalScreen;

namespace {

// Runs a TerminalView on a pseudo-terminal and checks its picture, terminal modes, keys and
// signals. Open connects the parts in order: the pseudo-terminal, the TerminalScreen that plays
// back its output, the view, and last the console device. Tests write through the console calls
// and have the view draw; Drain then feeds the bytes to painted, whose cells are compared with the
// console's own. The installed device and the signal handlers belong to the whole process, so each
// test has to give them back. The headless and abort tests set up their own view without the
// fixture.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "; ";
  return text;
}

// Reads keys until count have come, giving up after a bounded number of
// key tests.
std::string ReadKeys(size_t count) {
  std::string keys;
  // The count is in key bytes, not keys: Up arrives as 0 and 72 and so takes two.
  for (int attempt = 0; attempt < 500 && keys.size() < count; ++attempt) {
    if (KeyPressed()) keys += static_cast<char>(ReadKey());
  }
  return keys;
}

bool SameModes(const termios& first, const termios& second) {
  // Line speeds are left out; the flags and control characters are what is compared.
  return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag && first.c_cflag == second.c_cflag &&
         first.c_lflag == second.c_lflag && std::equal(first.c_cc, first.c_cc + NCCS, second.c_cc);
}

}  // namespace

class TerminalViewTest : public ::testing::Test {
 protected:
  // Call this inside ASSERT_NO_FATAL_FAILURE: a failed ASSERT here returns from Open alone, and
  // the test would go on with null pointers.
  void Open(int rows = 40, int columns = 80) {
    pty = std::make_unique<PseudoTerminal>(rows, columns);
    ASSERT_TRUE(pty->Opened());
    painted = std::make_unique<TerminalScreen>(rows, columns, TerminalMode::kStrict);
    // The view takes over the terminal side; the pseudo-terminal keeps its probe descriptor, so
    // modes can still be read after the view has let go.
    view = std::make_unique<TerminalView>(pty->HandOver());
    ASSERT_FALSE(view->Headless());
    InstallConsoleDevice(view.get());
    ResetConsole();
  }
  // The device is uninstalled before the view is destroyed, so the console is not left with a
  // dangling pointer. Tests that loop over cases also call this themselves, so it has to work
  // again when everything is already released.
  void TearDown() override {
    ResetConsole();
    InstallConsoleDevice(nullptr);
    view.reset();
    pty.reset();
  }
  // TakeOutput removes what it returns. A test that also looks at the raw bytes must take them
  // once and feed them itself.
  void Drain() { painted->Feed(pty->TakeOutput()); }

  // Every cell the terminal can show has the console cell's glyph and colours.
  void ExpectPaintedScreenMatchesConsole(int rows = kScreenRows, int columns = kScreenColumns) {
    // The view saves the cursor at its top left corner, so earlier lines just shift the picture:
    // with saved row 3, console row 1 is on terminal row 3.
    int origin = painted->SavedRow();
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        ScreenCell cell = GetScreenCell(column, row);
        const char32_t shownGlyph = painted->CodePoint(origin + row - 1, column);
        const uint8_t shownAttribute = painted->Attribute(origin + row - 1, column);
        ASSERT_EQ(shownGlyph, Cp437CodePoint(cell.character)) << "column " << column << " row " << row;
        ASSERT_EQ(shownAttribute, cell.attribute) << "column " << column << " row " << row;
      }
    }
  }

  std::unique_ptr<PseudoTerminal> pty;
  std::unique_ptr<TerminalScreen> painted;
  std::unique_ptr<TerminalView> view;
};

TEST_F(TerminalViewTest, ScreenTextIsDrawnAsGlyphsNeverPassedThrough) {
  ASSERT_NO_FATAL_FAILURE(Open());
  StartScreenView();
  SetTextAttribute(0x1E);
  // The last literal is split because "\x9b5" would be read as one longer hex escape.
  ConsoleWriteText("\x1b[2J\x1b[31mRed\x1b]0;title\x9b" "5n");
  // The 256 cells start at index 800, row 11 column 1, and end at row 14 column 16. Using the byte
  // as attribute too covers each colour pair, with and without blink.
  for (int byte = 0; byte < 256; ++byte) PutScreenCell(10 * kScreenColumns + byte, static_cast<uint8_t>(byte), static_cast<uint8_t>(byte));
  SetCursor(5, 7);
  ConsoleWrite('\a');
  PresentScreen();
  std::string bytes = pty->TakeOutput();
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
  // The view sends colour sequences of its own, so the search includes the text that followed this
  // one.
  EXPECT_EQ(bytes.find("\x1b[31mRed"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
  painted->Feed(bytes);
  EXPECT_TRUE(painted->Unexpected().empty()) << Joined(painted->Unexpected());
  ExpectPaintedScreenMatchesConsole();
  // Row 7 of the screen is six below the corner.
  EXPECT_EQ(painted->CursorRow(), painted->SavedRow() + 6);
  EXPECT_EQ(painted->CursorColumn(), 5);
  // The written BEL rings once; the cell that holds byte 7 is drawn as a glyph and must not ring.
  EXPECT_EQ(painted->Bells(), 1);
}

TEST_F(TerminalViewTest, LaterDrawingsSendOnlyChangedCells) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ConsoleWriteText("hello");
  PresentScreen();
  Drain();
  // Before the screen view starts, just the text itself is printed, not a whole screen.
  EXPECT_EQ(painted->TakePrinted(), 5);
  StartScreenView();
  Drain();
  EXPECT_EQ(painted->TakePrinted(), kScreenColumns * kScreenRows);
  // Index 100 is row 2 column 21. The other change is the very last cell, where a careless write
  // could wrap or scroll the terminal.
  PutScreenCell(100, 'X', 0x4F);
  PutScreenCell(kScreenColumns * kScreenRows - 1, 'Y', 0x87);
  PresentScreen();
  Drain();
  EXPECT_EQ(painted->TakePrinted(), 2);
  ExpectPaintedScreenMatchesConsole();
  PresentScreen();
  // With nothing changed, not even a cursor move or colour may be sent.
  EXPECT_EQ(pty->TakeOutput(), "");
  EXPECT_TRUE(painted->Unexpected().empty()) << Joined(painted->Unexpected());
}

TEST_F(TerminalViewTest, TextBeforeTheViewIsPlainUtf8Lines) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ConsoleWriteText("Caf\x82 \x1b[5mok\a\r\n");
  ConsoleWriteText("no line end");
  PresentScreen();
  // The bell is the terminal's own; the text's escape byte is not.
  EXPECT_EQ(pty->TakeOutput(), "Caf\u00E9 [5mok\a\r\nno line end");
}

TEST_F(TerminalViewTest, EarlierLinesStayAboveTheScreenOrInTheHistory) {
  // The terminal is exactly as tall as the screen, so the one earlier line has to scroll off into
  // the history and the corner is row 1.
  ASSERT_NO_FATAL_FAILURE(Open(kScreenRows, kScreenColumns));
  ConsoleWriteText("Starting up");
  StartScreenView();
  Drain();
  ASSERT_EQ(painted->History().size(), 1u);
  EXPECT_EQ(painted->History()[0], "Starting up");
  EXPECT_EQ(painted->SavedRow(), 1);
  ExpectPaintedScreenMatchesConsole();
}

TEST_F(TerminalViewTest, RawWhileShownAndGivenBackOnClose) {
  ASSERT_NO_FATAL_FAILURE(Open());
  termios before = pty->Modes();
  StartScreenView();
  termios during = pty->Modes();
  // With these off, keys arrive one by one, are not echoed, and Ctrl+C is byte 3 rather than a
  // signal.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // IXON would swallow Ctrl+S and Ctrl+Q, and ICRNL would turn Enter's CR into LF.
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
  SetTextAttribute(0x4F);
  SetCursor(10, 12);
  // No PresentScreen follows, so closing must itself draw this text for the later comparison to
  // hold.
  ConsoleWriteText("bye");
  CloseConsole();
  EXPECT_TRUE(SameModes(pty->Modes(), before));
  EXPECT_TRUE(view->Headless());
  Drain();
  EXPECT_TRUE(painted->Unexpected().empty()) << Joined(painted->Unexpected());
  ExpectPaintedScreenMatchesConsole();
  // The shell's text must not inherit the 0x4F set above.
  EXPECT_EQ(painted->CurrentAttribute(), 7);
}

// Where the cursor is left at the end: on the line below the last row in
// use, the picture left standing, wherever the door's cursor was.
TEST_F(TerminalViewTest, CloseLeavesTheCursorBelowTheLastRowInUse) {
  const struct {
    const char* what;
    int terminalRows;
    int textRow;         // 0: nothing on the screen
    uint8_t attribute;
    int expectedRow;     // the cursor's row, counted from the view's corner
    size_t scrolled;     // lines the terminal scrolled at the end
  } cases[] = {
      {"text on row 12", 40, 12, 0x07, 13, 0},
      {"a coloured blank counts", 40, 20, 0x10, 21, 0},
      {"an empty screen leaves the cursor at the corner", 40, 0, 0x07, 1, 0},
      {"the last row of a tall terminal", 40, 25, 0x07, 26, 0},
      {"the last row of a 25-row terminal scrolls once", 25, 25, 0x07, 26, 1},
      {"the status row of a short terminal scrolls once", 24, 25, 0x1B, 25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Open(c.terminalRows, kScreenColumns));
    SetWindow(1, 1, 80, 23);
    StartScreenView();
    Drain();
    const size_t historyBefore = painted->History().size();
    const int corner = painted->SavedRow();
    if (c.textRow > 0) {
      // A window one row high puts the text on exactly textRow.
      SetWindow(1, c.textRow, 80, c.textRow);
      SetTextAttribute(c.attribute);
      // Spaces on a coloured background are blank but visible, so their row still counts as in
      // use.
      ConsoleWriteText(c.attribute == 0x07 ? "last words" : "   ");
    }
    // The door's cursor is elsewhere: it does not decide.
    SetWindow(1, 1, 80, 23);
    SetCursor(1, 3);
    CloseConsole();
    Drain();
    EXPECT_TRUE(painted->Unexpected().empty()) << Joined(painted->Unexpected());
    EXPECT_EQ(painted->History().size() - historyBefore, c.scrolled);
    // Scrolled lines are added back. On 25 rows with text on row 25, the cursor ends on terminal
    // row 25 after one scroll: 25 + 1 equals 1 + 26 - 1.
    EXPECT_EQ(painted->CursorRow() + static_cast<int>(c.scrolled), corner + c.expectedRow - 1);
    EXPECT_EQ(painted->CursorColumn(), 1);
    EXPECT_EQ(painted->CurrentAttribute(), 7);
    // Lets go of this case's view and terminal before Open makes the next; the framework's own
    // TearDown then finds them released.
    TearDown();
  }
}

namespace {

// Empties a screen row: blanks in plain colours, which show nothing.
void EmptyScreenRow(int row) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    PutScreenCell((row - 1) * kScreenColumns + (column - 1), ' ', 0x07);
  }
}

}  // namespace

// Which screen row each row of a small terminal shows, where the cursor is
// drawn, and the row of the size note while it is up: the top-most row in
// which the screen shows nothing and that is not the cursor's, so that the
// note hides nothing the door drew.
TEST_F(TerminalViewTest, SmallTerminalShowsTheStatusRowLastAndTheWindowAboveIt) {
  const std::string note24 = " 80x24 terminal, 80x25 screen: status line on the last row ";
  const struct {
    int rows;
    int columns;
    int windowBottom;
    int firstAbove;           // the screen row shown on terminal row 1
    int cursorRow;            // the terminal row of the cursor (the window's bottom row)
    std::vector<int> empty;   // the screen rows that show nothing
    int noteRow;              // the terminal row of the note; 0: none
    std::string note;
  } cases[] = {
      // The top row left empty, as a screen drawn from row 2 leaves it.
      {24, 80, 23, 1, 23, {1}, 1, note24},
      // A screen drawn from its top row: the first empty row below.
      {24, 80, 23, 1, 23, {9, 12}, 9, note24},
      // The cursor's row stays free for what the door writes next.
      {24, 80, 23, 1, 23, {23}, 0, ""},
      // Every row drawn: the note waits, and covers nothing.
      {24, 80, 23, 1, 23, {}, 0, ""},
      {20, 60, 23, 5, 19, {10}, 6, " 60x20 terminal, 80x25 screen: status line on the last row,"},
      // An empty row out of view counts for nothing.
      {20, 80, 25, 6, 20, {2, 12}, 7,
       " 80x20 terminal, 80x25 screen: status line on the last row, rows 1-5 out of view "},
      {10, 80, 5, 1, 5, {8}, 8, " 80x10 terminal, 80x25 screen: status line on the last row "},
      {30, 70, 23, 1, 23, {24}, 24, " 70x30 terminal, 80x25 screen: columns 71-80 out of view "},
      // A one-row terminal shows only the status row, the cursor's.
      {1, 80, 23, 25, 1, {25}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + ", note on row " +
                 std::to_string(c.noteRow));
    ASSERT_NO_FATAL_FAILURE(Open(c.rows, c.columns));
    for (int cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
      PutScreenCell(cell, static_cast<uint8_t>('A' + cell % 26), static_cast<uint8_t>(cell % 128));
    }
    for (int row : c.empty) EmptyScreenRow(row);
    SetWindow(1, 1, 80, c.windowBottom);
    SetCursor(7, c.windowBottom);
    StartScreenView();
    Drain();
    EXPECT_TRUE(painted->Unexpected().empty()) << Joined(painted->Unexpected());
    EXPECT_EQ(painted->SavedRow(), 1);
    EXPECT_TRUE(painted->History().empty());
    const int shownRows = std::min(c.rows, kScreenRows);
    const int shownColumns = std::min(c.columns, kScreenColumns);
    for (int row = 1; row <= shownRows; ++row) {
      const bool statusRow = row == shownRows && c.rows < kScreenRows;
      const int screenRow = statusRow ? kScreenRows : c.firstAbove + row - 1;
      for (int column = 1; column <= shownColumns; ++column) {
        const char32_t shownGlyph = painted->CodePoint(row, column);
        const uint8_t shownAttribute = painted->Attribute(row, column);
        if (row == c.noteRow) {
          const char32_t expected = column <= static_cast<int>(c.note.size()) ? c.note[column - 1] : U' ';
          ASSERT_EQ(shownGlyph, expected) << "note, column " << column;
          ASSERT_EQ(shownAttribute, 0x4F) << "note, column " << column;
          continue;
        }
        ScreenCell cell = GetScreenCell(column, screenRow);
        ASSERT_EQ(shownGlyph, Cp437CodePoint(cell.character)) << "row " << row << " column " << column;
        ASSERT_EQ(shownAttribute, cell.attribute) << "row " << row << " column " << column;
      }
    }
    EXPECT_EQ(painted->CursorRow(), c.cursorRow);
    EXPECT_EQ(painted->CursorColumn(), 7);
    TearDown();
  }
}

// While it is up, the note keeps its row as long as the screen shows
// nothing there; the door's text in that row moves it to the top-most free
// row, and the row shows the text. At the end it goes, showing the screen.
TEST_F(TerminalViewTest, TheSizeNoteGivesWayToTheDoorsText) {
  ASSERT_NO_FATAL_FAILURE(Open(24, 80));
  for (int cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
    PutScreenCell(cell, static_cast<uint8_t>('a' + cell % 26), 0x1E);
  }
  EmptyScreenRow(5);
  EmptyScreenRow(9);
  // An empty status row: the end leaves the cursor on row 24, and nothing
  // scrolls.
  EmptyScreenRow(25);
  SetWindow(1, 1, 80, 23);
  SetCursor(1, 23);
  StartScreenView();
  // On a 24-row terminal, row 24 shows the status row (screen row 25).
  auto expectRows = [&](int noteRow, const char* when) {
    Drain();
    EXPECT_TRUE(painted->Unexpected().empty()) << Joined(painted->Unexpected());
    for (int row = 1; row <= 24; ++row) {
      const int screenRow = row == 24 ? kScreenRows : row;
      for (int column = 1; column <= 80; ++column) {
        if (row == noteRow) {
          ASSERT_EQ(painted->Attribute(row, column), 0x4F) << when << ": the note, column " << column;
          continue;
        }
        ScreenCell cell = GetScreenCell(column, screenRow);
        ASSERT_EQ(painted->CodePoint(row, column), Cp437CodePoint(cell.character))
            << when << ": " << row << "," << column;
        ASSERT_EQ(painted->Attribute(row, column), cell.attribute) << when << ": " << row << "," << column;
      }
    }
    if (noteRow > 0) {
      EXPECT_EQ(painted->Row(noteRow), " 80x24 terminal, 80x25 screen: status line on the last row") << when;
    }
  };
  expectRows(5, "at the start");

  // A row above it empties: the note stays where it is.
  EmptyScreenRow(3);
  PresentScreen();
  expectRows(5, "row 3 emptied");

  // The door writes into the note's row: the note goes to row 3.
  SetCursor(1, 5);
  ConsoleWriteText("Checking Subscription ID...");
  SetCursor(1, 23);
  PresentScreen();
  expectRows(3, "text on row 5");

  CloseConsole();
  expectRows(0, "at the end");
}

// A resize is only noted by its signal, wakes the idle wait, and the next
// drawing lays the view out again from the terminal's top left corner.
TEST_F(TerminalViewTest, ResizeWakesTheWaitAndRedrawsForTheNewSize) {
  ASSERT_NO_FATAL_FAILURE(Open(40, 100));
  for (int cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
    PutScreenCell(cell, static_cast<uint8_t>('a' + cell % 26), static_cast<uint8_t>(cell % 128));
  }
  // Room for the size note on the short terminal.
  EmptyScreenRow(9);
  SetWindow(1, 1, 80, 23);
  StartScreenView();
  Drain();
  EXPECT_EQ(painted->Erasures(), 0);

  pty->Resize(24, 80);
  std::thread resizer([] {
    usleep(50 * 1000);
    kill(getpid(), SIGWINCH);
  });
  EXPECT_TRUE(WaitForInput(20000)) << "the resize did not end the wait";
  resizer.join();
  EXPECT_EQ(pty->TakeOutput(), "") << "the handler drew";

  PresentScreen();
  TerminalScreen resized(24, 80, TerminalMode::kStrict);
  resized.Feed(pty->TakeOutput());
  EXPECT_TRUE(resized.Unexpected().empty()) << Joined(resized.Unexpected());
  EXPECT_EQ(resized.Erasures(), 1);
  EXPECT_EQ(resized.SavedRow(), 1);
  for (int row = 1; row <= 24; ++row) {
    if (row == 9) continue;
    const int screenRow = row == 24 ? kScreenRows : row;
    for (int column = 1; column <= 80; ++column) {
      ScreenCell cell = GetScreenCell(column, screenRow);
      ASSERT_EQ(resized.CodePoint(row, column), Cp437CodePoint(cell.character)) << row << "," << column;
      ASSERT_EQ(resized.Attribute(row, column), cell.attribute) << row << "," << column;
    }
  }
  EXPECT_EQ(resized.Row(9), " 80x24 terminal, 80x25 screen: status line on the last row") << "the size note";
  EXPECT_EQ(resized.Attribute(9, 2), 0x4F) << "the size note";

  // Back to a tall terminal: the whole screen, no note.
  pty->Resize(40, 100);
  kill(getpid(), SIGWINCH);
  // The signal may be taken on another thread of the process (a sanitizer's,
  // say): the wait ends once its handler has run.
  EXPECT_TRUE(WaitForInput(20000)) << "the second resize did not end the wait";
  PresentScreen();
  TerminalScreen tall(40, 100, TerminalMode::kStrict);
  tall.Feed(pty->TakeOutput());
  EXPECT_EQ(tall.Erasures(), 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ScreenCell cell = GetScreenCell(column, row);
      ASSERT_EQ(tall.CodePoint(row, column), Cp437CodePoint(cell.character)) << row << "," << column;
      ASSERT_EQ(tall.Attribute(row, column), cell.attribute) << row << "," << column;
    }
  }
}

// Once the view lets the terminal go, the signals act as they did before.
TEST_F(TerminalViewTest, SignalsAreGivenBackWithTheTerminal) {
  struct sigaction before {};
  // A null new action makes sigaction just read the current one.
  sigaction(SIGTSTP, nullptr, &before);
  ASSERT_NO_FATAL_FAILURE(Open());
  StartScreenView();
  struct sigaction during {};
  sigaction(SIGTSTP, nullptr, &during);
  EXPECT_NE(during.sa_handler, before.sa_handler);
  CloseConsole();
  struct sigaction after {};
  sigaction(SIGTSTP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(TerminalViewTest, KeysTypedOnTheTerminalArriveDecoded) {
  ASSERT_NO_FATAL_FAILURE(Open());
  StartScreenView();
  pty->Type("\x1b[Ax\x7f\x1bOP\x03");
  // The length is given because the zero bytes would end the literal early: Up is 0, 0x48 and F1
  // is 0, 0x3B, which with x, backspace and Ctrl+C makes seven bytes.
  EXPECT_EQ(ReadKeys(7), std::string("\0\x48x\x08\0\x3b\x03", 7));
}

TEST_F(TerminalViewTest, LoneEscapeBecomesTheEscKey) {
  ASSERT_NO_FATAL_FAILURE(Open());
  StartScreenView();
  pty->Type("\x1b");
  // No byte follows the ESC, so the view has to stop waiting for a sequence within the key tests
  // that ReadKeys allows.
  EXPECT_EQ(ReadKeys(1), "\x1b");
}

TEST_F(TerminalViewTest, CallerOnTheSameTerminalTakesItBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  termios before = pty->Modes();
  StartScreenView();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // A link on some other descriptor must leave the view running.
  LinkUsesDescriptor(pipeEnds[0]);
  EXPECT_FALSE(view->Headless());
  // The probe has another number than the view's descriptor but is the same terminal, so comparing
  // numbers would not be enough.
  LinkUsesDescriptor(pty->Probe());
  EXPECT_TRUE(view->Headless());
  EXPECT_TRUE(SameModes(pty->Modes(), before));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(TerminalViewTest, TerminalThatWentAwayLeavesTheViewHeadless) {
  ASSERT_NO_FATAL_FAILURE(Open());
  StartScreenView();
  Drain();
  // With the other side closed, writes to the terminal fail; the view must take that as the end of
  // its terminal, not as an error for the caller.
  pty->CloseMaster();
  ConsoleWriteText("anyone there?");
  PresentScreen();
  EXPECT_TRUE(view->Headless());
  EXPECT_FALSE(KeyPressed());
}

// Standard error caught in a pipe for the length of a test.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    // On failure saved_ stays -1, and Restore then leaves standard error alone.
    if (pipe(ends_) != 0) return;
    saved_ = dup(STDERR_FILENO);
    dup2(ends_[1], STDERR_FILENO);
  }
  ~CapturedStandardError() { Restore(); }
  int WriteEnd() const { return ends_[1]; }
  // Puts standard error back and returns what was written to it.
  std::string Restore() {
    // The destructor calls this again after a test has; the second call must not touch the closed
    // descriptors.
    if (saved_ < 0) return text_;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    // Both copies of the write end, this one and standard error's, must be gone before the read
    // loop, or read would wait for an end of file that does not come. Nothing reads the pipe until
    // then, so the captured text has to fit in it.
    close(ends_[1]);
    char buffer[512];
    ssize_t got;
    while ((got = read(ends_[0], buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(got));
    close(ends_[0]);
    return text_;
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

TEST(HeadlessTerminalView, LocalMessagesGoToStandardErrorUnlessItIsTheLink) {
  // -1 stands for no terminal, so the view is headless from the start.
  TerminalView view(-1);
  ASSERT_TRUE(view.Headless());
  InstallConsoleDevice(&view);
  ResetConsole();
  std::string written;
  {
    CapturedStandardError captured;
    ConsoleWriteText("Caf\x82 started\r\n");
    StartScreenView();
    // Once the screen view has started, text goes to the screen alone until the local message echo
    // is turned on.
    ConsoleWriteText("screen only\r\n");
    SetLocalMessageEcho(true);
    ConsoleWriteText("\x1b[1mCarrier lost\r\n");
    int otherLink[2];
    ASSERT_EQ(pipe(otherLink), 0);
    LinkUsesDescriptor(captured.WriteEnd());
    // A second link on another pipe does not bring messages back: standard error has carried the
    // link, so it stays silent.
    LinkUsesDescriptor(otherLink[1]);
    ConsoleWriteText("to the caller's link\r\n");
    close(otherLink[0]);
    close(otherLink[1]);
    SetLocalMessageEcho(false);
    CloseConsole();
    written = captured.Restore();
  }
  ResetConsole();
  // The view is a local object, so the console must drop its pointer before the test returns.
  InstallConsoleDevice(nullptr);
  EXPECT_EQ(written, "Caf\u00E9 started\n[1mCarrier lost\n");
}

TEST(TerminalViewCrash, AbortPutsTheTerminalBackBeforeTheProcessEnds) {
  int master = -1;
  int terminal = -1;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 80;
  // openpty is called directly because a PseudoTerminal runs a reader thread, which is best
  // avoided around a death test's fork.
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(terminal, &before), 0);
  // The abort happens in a child process, which must still die of SIGABRT after the modes are put
  // back. If raw mode was not set, the child exits with 1 and the test fails, so an untouched
  // terminal cannot pass.
  EXPECT_EXIT(
      {
        TerminalView view(dup(terminal));
        InstallConsoleDevice(&view);
        StartScreenView();
        termios during{};
        tcgetattr(terminal, &during);
        if ((during.c_lflag & ICANON) != 0) std::_Exit(1);
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  // Modes belong to the terminal, not to a process, so the parent's descriptor shows what the
  // child left behind.
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_TRUE(SameModes(after, before));
  close(terminal);
  close(master);
}
