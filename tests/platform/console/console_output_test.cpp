// Writing to the console: control characters, wrapping and scrolling inside
// the window, clearing, the cursor and the window rules, direct cell writes.
#include <string>

#include "console_fixture.h"
#include "platform/screen_memory.h"
#include "platform/standins/console_for_tests.h"

using namespace platform;

namespace {

// The cursor as an absolute column and row.
struct Position {
  int column;
  int row;
};

// Cursor coordinates count from 1 inside the window and the window's edges count from 1 on the
// screen, so adding them counts one cell twice. With the window's left edge at 10 and the cursor
// in window column 1, the absolute column is 10 + 1 - 1 = 10.
Position AbsoluteCursor() {
  return Position{WindowLeft() + CursorColumn() - 1, WindowTop() + CursorRow() - 1};
}

}  // namespace

TEST_F(ConsoleTest, BellSoundsWithoutTouchingScreenOrCursor) {
  ConsoleWriteText("AB\a");
  EXPECT_EQ(device.bells, 1);
  EXPECT_EQ(ScreenRowText(1), "AB");
  EXPECT_EQ(CursorColumn(), 3);
  // The cell under the cursor must still be blank: a bell that was drawn as a glyph would have
  // landed here.
  EXPECT_EQ(CellCharacter(3, 1), ' ');
}

TEST_F(ConsoleTest, BackspaceMovesLeftWithoutErasingAndStopsAtWindowEdge) {
  SetWindow(10, 5, 30, 10);
  ConsoleWriteText("ABC\b");
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(ScreenRowText(5), std::string(9, ' ') + "ABC");
  // The cursor is in window column 3, so two of these four backspaces move it and the other two
  // must have no effect, neither leaving the window nor going up a row.
  ConsoleWriteText("\b\b\b\b");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(AbsoluteCursor().column, 10);
  ConsoleWriteText("x");
  // Only the A is replaced. B and C are still there after five backspaces passed over or stopped
  // beside them, which shows that moving left erases nothing.
  EXPECT_EQ(ScreenRowText(5), std::string(9, ' ') + "xBC");
}

TEST_F(ConsoleTest, CarriageReturnGoesToWindowLeftEdgeOnTheSameRow) {
  SetWindow(5, 3, 40, 10);
  SetCursor(1, 2);
  ConsoleWriteText("Hello\r");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(AbsoluteCursor().column, 5);
}

TEST_F(ConsoleTest, LineFeedKeepsColumnAndNewLineStartsTheNextLine) {
  ConsoleWriteText("AB\nC");
  // After "AB" the cursor is in column 3. The line feed changes only the row, so C lands in column
  // 3 of row 2 behind two blanks.
  EXPECT_EQ(ScreenRowText(2), "  C");
  ConsoleNewLine();
  ConsoleWriteText("D");
  EXPECT_EQ(ScreenRowText(3), "D");
  EXPECT_EQ(CursorRow(), 3);
}

TEST_F(ConsoleTest, LineFeedAtWindowBottomScrollsOnlyTheWindow) {
  FillScreenWithPattern();
  SetWindow(10, 5, 20, 8);
  SetTextAttribute(0x1E);
  // The window covers screen rows 5 to 8, so window row 4 is its bottom row and the next line feed
  // has to scroll.
  SetCursor(4, 4);
  ConsoleWrite('\n');
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 4);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      bool inside = column >= 10 && column <= 20 && row >= 5 && row <= 8;
      ScreenCell expected = PatternCell(column, row);
      // Rows 5 to 7 take the pattern of the row below, for example row 5 shows what row 6 held.
      // Row 8 is new and must be blank in 0x1E, the attribute set after the pattern was drawn, not
      // in the attribute of the row that moved up.
      if (inside) expected = row < 8 ? PatternCell(column, row + 1) : ScreenCell{' ', 0x1E};
      ASSERT_TRUE(SameCell(GetScreenCell(column, row), expected)) << "column " << column << " row " << row;
    }
  }
}

TEST_F(ConsoleTest, RowsBelowTheStatusWindowSurviveScrolling) {
  FillScreenWithPattern();
  SetWindow(1, 1, 80, 23);
  // Starting on the window's bottom row makes each of the 30 line feeds scroll.
  SetCursor(1, 23);
  for (int line = 0; line < 30; ++line) ConsoleWriteText("line\r\n");
  for (int row = 24; row <= 25; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_TRUE(SameCell(GetScreenCell(column, row), PatternCell(column, row))) << column << "," << row;
    }
  }
  // Each "line" is written on row 23 and lifted to row 22 by its own line feed, so the last one
  // stands here above a blank row.
  EXPECT_EQ(ScreenRowText(22), "line");
  EXPECT_EQ(ScreenRowText(23), "");
}

TEST_F(ConsoleTest, WritingTheLastColumnWrapsAtOnce) {
  SetWindow(1, 1, 80, 23);
  ConsoleWriteText(std::string(80, 'x'));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(ScreenRowText(2), "");
}

TEST_F(ConsoleTest, WrapInTheBottomRightCornerScrollsAtOnce) {
  // The window is five columns wide and two rows high, so the tenth character falls in its bottom
  // right corner.
  SetWindow(10, 3, 14, 4);
  ConsoleWriteText("ABCDEFGHIJ");
  // Ten characters fill both rows; the last one already scrolled.
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(ScreenRowText(3), std::string(9, ' ') + "FGHIJ");
  EXPECT_EQ(ScreenRowText(4), "");
  ConsoleWriteText("KL");
  EXPECT_EQ(ScreenRowText(4), std::string(9, ' ') + "KL");
  // Column 15 is the first one right of the window; text that ran past the edge instead of
  // wrapping would show here.
  EXPECT_EQ(CellCharacter(15, 3), ' ');
}

TEST_F(ConsoleTest, EveryByteButTheFourControlsIsDrawnAsItself) {
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) continue;
    ConsoleWrite(static_cast<uint8_t>(byte));
  }
  // The four controls take up no cell, so the cell index falls behind the byte value: byte 9 is in
  // cell 7, byte 11 in cell 8 and byte 14 in cell 10.
  int cell = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) continue;
    ASSERT_EQ(CurrentScreen().cells[cell].character, byte);
    ++cell;
  }
  EXPECT_EQ(device.bells, 0);
}

TEST_F(ConsoleTest, DrawnCellsCarryTheCurrentAttribute) {
  EXPECT_EQ(TextAttribute(), 7);
  ConsoleWrite('a');
  SetTextAttribute(0x4E);
  ConsoleWrite('b');
  // The attribute has its top bit set, which must reach the cell unmasked.
  SetTextAttribute(0x8F);
  ConsoleWrite('c');
  EXPECT_EQ(CellAttribute(1, 1), 7);
  EXPECT_EQ(CellAttribute(2, 1), 0x4E);
  EXPECT_EQ(CellAttribute(3, 1), 0x8F);
  EXPECT_EQ(TextAttribute(), 0x8F);
}

TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
  FillScreenWithPattern();
  SetWindow(5, 5, 10, 6);
  SetCursor(3, 2);
  SetTextAttribute(0x1F);
  ClearWindow();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  // The loops reach one cell beyond the window on each side, so that clearing too much by a single
  // row or column is caught.
  for (int row = 4; row <= 7; ++row) {
    for (int column = 4; column <= 11; ++column) {
      bool inside = column >= 5 && column <= 10 && row >= 5 && row <= 6;
      ScreenCell expected = inside ? ScreenCell{' ', 0x1F} : PatternCell(column, row);
      ASSERT_TRUE(SameCell(GetScreenCell(column, row), expected)) << column << "," << row;
    }
  }
}

TEST_F(ConsoleTest, ClearToEndOfLineStopsAtTheWindowsRightEdge) {
  FillScreenWithPattern();
  SetWindow(5, 5, 10, 6);
  SetCursor(3, 1);
  SetTextAttribute(0x20);
  ClearToEndOfLine();
  for (int column = 4; column <= 11; ++column) {
    // Window column 3 is screen column 5 + 3 - 1 = 7. Columns 7 to 10 are blanked, while 5 and 6
    // before the cursor and 11 beyond the window keep the pattern.
    ScreenCell expected = column >= 7 && column <= 10 ? ScreenCell{' ', 0x20} : PatternCell(column, 5);
    EXPECT_TRUE(SameCell(GetScreenCell(column, 5), expected)) << column;
  }
  EXPECT_TRUE(SameCell(GetScreenCell(7, 6), PatternCell(7, 6)));
  EXPECT_EQ(CursorColumn(), 3);
}

TEST_F(ConsoleTest, SetCursorOutsideTheWindowLeavesTheCursor) {
  SetWindow(10, 5, 20, 8);
  SetCursor(4, 2);
  // The window is 11 columns by 4 rows, so {12, 1} and {1, 5} are just one step outside. {11, 5}
  // has a valid column with a bad row: the whole move must be refused, not carried out by halves
  // or clamped.
  const Position outside[] = {{0, 1}, {1, 0}, {12, 1}, {1, 5}, {-3, 2}, {11, 5}, {100, 100}};
  for (const Position& position : outside) {
    SetCursor(position.column, position.row);
    EXPECT_EQ(CursorColumn(), 4) << position.column << "," << position.row;
    EXPECT_EQ(CursorRow(), 2) << position.column << "," << position.row;
  }
  SetCursor(11, 4);
  EXPECT_EQ(AbsoluteCursor().column, 20);
  EXPECT_EQ(AbsoluteCursor().row, 8);
}

TEST_F(ConsoleTest, ImpossibleWindowsAreIgnored) {
  // A window smaller than the screen and a cursor away from its corner make it visible if a
  // refused call resets either of them.
  SetWindow(2, 3, 70, 20);
  SetCursor(5, 6);
  struct Window {
    int left, top, right, bottom;
  };
  const Window impossible[] = {
      {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
      {10, 1, 9, 25}, {1, 10, 80, 9}, {81, 1, 81, 25}, {-1, -1, 5, 5},
  };
  for (const Window& window : impossible) {
    SetWindow(window.left, window.top, window.right, window.bottom);
    EXPECT_EQ(WindowLeft(), 2);
    EXPECT_EQ(WindowTop(), 3);
    EXPECT_EQ(WindowRight(), 70);
    EXPECT_EQ(WindowBottom(), 20);
    EXPECT_EQ(CursorColumn(), 5);
    EXPECT_EQ(CursorRow(), 6);
  }
}

TEST_F(ConsoleTest, SettingAWindowPutsTheCursorInItsCorner) {
  SetCursor(30, 10);
  SetWindow(80, 25, 80, 25);
  EXPECT_EQ(AbsoluteCursor().column, 80);
  EXPECT_EQ(AbsoluteCursor().row, 25);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  ConsoleWriteText("AB");
  // A one-cell window: each character scrolls the last one away.
  EXPECT_EQ(CellCharacter(80, 25), ' ');
  EXPECT_EQ(CellCharacter(79, 25), ' ');
}

TEST_F(ConsoleTest, DirectCellWritesLeaveCursorAttributeAndWindowAlone) {
  SetWindow(1, 1, 80, 23);
  SetCursor(7, 3);
  SetTextAttribute(0x17);
  // Cell indexes count from 0 along the rows: 24 * 80 + 79 = 1999 is column 80 of row 25, below
  // the window's last row.
  PutScreenCell(24 * 80 + 79, 'Z', 0x70);
  WriteScreenMemory(kColorTextSegment, 0, 'C', 0x1F);
  // Both segments reach the same screen, and the offset counts cells: offset 1 is column 2, so row
  // 1 reads "CM".
  WriteScreenMemory(kMonoTextSegment, 1, 'M', 0x70);
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(TextAttribute(), 0x17);
  EXPECT_EQ(WindowBottom(), 23);
  EXPECT_EQ(CellCharacter(80, 25), 'Z');
  EXPECT_EQ(CellAttribute(80, 25), 0x70);
  EXPECT_EQ(ScreenRowText(1), "CM");
  EXPECT_EQ(CellAttribute(1, 1), 0x1F);
  EXPECT_EQ(device.plainText, "");
}

TEST_F(ConsoleTest, DirectCellWritesOutsideTheBufferAreDropped) {
  FillScreenWithPattern();
  PutScreenCell(-1, 'x', 1);
  // Valid indexes end at kScreenCells - 1, so this is the first one past the end.
  PutScreenCell(kScreenCells, 'x', 1);
  WriteScreenMemory(kColorTextSegment, kScreenCells, 'x', 1);
  WriteScreenMemory(0xA000, 0, 'x', 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_TRUE(SameCell(GetScreenCell(column, row), PatternCell(column, row)));
    }
  }
}

namespace {

// The whole screen and the cursor, to set two ways of writing side by side.
struct ScreenState {
  // Two bytes for each cell, character then attribute, so that one string comparison covers both.
  std::string cells;
  int column;
  int row;
};

ScreenState TakeScreen() {
  ScreenState state{std::string(), CursorColumn(), CursorRow()};
  for (const ScreenCell& cell : CurrentScreen().cells) {
    state.cells.push_back(static_cast<char>(cell.character));
    state.cells.push_back(static_cast<char>(cell.attribute));
  }
  return state;
}

}  // namespace

// Text written in runs must leave the screen as the same bytes written one
// by one, and a stop byte must end the run exactly where it first appears.
// The texts mix plain characters with the controls and with high bytes
// whose low bits look like them (8Dh, 8Ah, 9Bh), at every offset within an
// eight-byte word, in windows that wrap and scroll.
TEST_F(ConsoleTest, TextInRunsMatchesTheSameBytesOneByOne) {
  // Listing 14 and 27 twice, in decimal and in hex, makes them twice as likely to be picked.
  const uint8_t palette[] = {'a', 'Z', ' ', 0xB0, 0xFF, 0x8D, 0x8A, 0x9B, 0x87, 0x0E, 14, 26, 27, 0,
                             7,   8,   10,  13,   12,   1,    0x80, 0x1B, 'm', '['};
  struct Window {
    int left, top, right, bottom;
  };
  const Window windows[] = {{1, 1, 80, 25}, {10, 3, 17, 6}, {1, 1, 80, 24}, {5, 20, 6, 25}};
  const uint8_t stops[] = {0, 27, 'm'};
  // A fixed seed gives the same texts on each run, so a failing round can be repeated. It carries
  // on across windows and stops, which therefore get different texts.
  uint32_t seed = 12345;
  for (const Window& w : windows) {
    for (uint8_t stop : stops) {
      for (int round = 0; round < 60; ++round) {
        std::string text;
        // Lengths run from 0, the empty text, up to 78 in rounds 39 and 59. That is well over the
        // 32 cells of the 8 by 4 window and the 12 cells of the 2 by 6 one.
        const int length = round % 40 + round;
        for (int i = 0; i < length; ++i) {
          seed = seed * 1103515245u + 12345u;
          // Mostly plain characters, so that long runs are tried as well.
          const uint8_t pick = static_cast<uint8_t>((seed >> 16) % (sizeof palette * 3));
          // The palette has 24 entries and pick ranges from 0 to 71, so about one byte in three
          // comes from the palette and the others are lower-case letters; pick 24 gives 'y'.
          text.push_back(static_cast<char>(pick < sizeof palette ? palette[pick] : 'a' + pick % 26));
        }
        size_t expectedCount = text.size();
        // Stop 0 stands for no stop byte at all: the whole text is written, and a zero byte in it
        // is an ordinary character.
        if (stop > 13) {
          const size_t at = text.find(static_cast<char>(stop));
          // The stop byte is neither drawn nor counted: "xym" with stop 'm' gives 2. Without a
          // stop byte the count stays the full length.
          if (at != std::string::npos) expectedCount = at;
        }
        ResetConsole();
        StartScreenView();
        FillScreenWithPattern();
        SetWindow(w.left, w.top, w.right, w.bottom);
        SetTextAttribute(0x1E);
        for (size_t i = 0; i < expectedCount; ++i) ConsoleWrite(static_cast<uint8_t>(text[i]));
        const ScreenState oneByOne = TakeScreen();

        // The second pass needs exactly the same starting state as the first, or a leftover
        // cursor, window or attribute would look like a difference between the two ways of
        // writing.
        ResetConsole();
        StartScreenView();
        FillScreenWithPattern();
        SetWindow(w.left, w.top, w.right, w.bottom);
        SetTextAttribute(0x1E);
        size_t count = 0;
        if (stop == 0) {
          ConsoleWriteText(text);
          count = text.size();
        } else {
          count = ConsoleWriteTextUntil(text, stop);
        }
        const ScreenState inRuns = TakeScreen();
        ASSERT_EQ(count, expectedCount) << "round " << round << " stop " << int(stop);
        ASSERT_EQ(inRuns.column, oneByOne.column) << "round " << round << " stop " << int(stop);
        ASSERT_EQ(inRuns.row, oneByOne.row) << "round " << round << " stop " << int(stop);
        // Comparing inside ASSERT_TRUE keeps the two long cell strings out of the failure message.
        ASSERT_TRUE(inRuns.cells == oneByOne.cells) << "round " << round << " stop " << int(stop);
      }
    }
  }
}
