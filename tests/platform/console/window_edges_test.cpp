// Scrolling and clearing at the window's edges. A window as wide as the
// screen is moved and blanked as one stretch of cells, a narrower one row by
// row; every window below must leave each cell outside it as it was, and
// move or blank exactly the cells inside it.
#include <string>

#include "console_fixture.h"

using namespace platform;

namespace {

struct Window {
  int left;
  int top;
  int right;
  int bottom;
};

// Whole width at the top, in the middle, at the bottom, one row, the whole
// screen; one column short at either side; one column.
const Window kWindows[] = {
    {1, 1, 80, 25}, {1, 1, 80, 24}, {1, 3, 80, 10}, {1, 20, 80, 25}, {1, 25, 80, 25}, {1, 1, 80, 1},
    {2, 1, 80, 25}, {1, 1, 79, 25}, {2, 4, 79, 9},  {80, 1, 80, 25}, {1, 12, 1, 14},
};

bool Inside(const Window& w, int column, int row) {
  return column >= w.left && column <= w.right && row >= w.top && row <= w.bottom;
}

std::string Where(const Window& w, int column, int row) {
  return "window " + std::to_string(w.left) + "," + std::to_string(w.top) + "-" + std::to_string(w.right) + "," +
         std::to_string(w.bottom) + " cell " + std::to_string(column) + "," + std::to_string(row);
}

}  // namespace

TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrollsExactlyTheWindow) {
  constexpr uint8_t kAttribute = 0x5B;
  for (const Window& w : kWindows) {
    PatternInWindow(w.left, w.top, w.right, w.bottom, kAttribute);
    SetCursor(1, w.bottom - w.top + 1);
    // Two scrolls: the second moves rows the first has moved, and the new
    // blank row up.
    ConsoleWriteText("\n\n");
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        ScreenCell expected = PatternCell(column, row);
        if (Inside(w, column, row)) {
          expected = row + 2 <= w.bottom ? PatternCell(column, row + 2) : ScreenCell{' ', kAttribute};
        }
        ASSERT_TRUE(SameCell(GetScreenCell(column, row), expected)) << Where(w, column, row);
      }
    }
    EXPECT_EQ(CursorRow(), w.bottom - w.top + 1) << Where(w, 0, 0);
  }
}

TEST_F(ConsoleTest, ClearsBlankExactlyTheWindowAndTheRestOfTheLine) {
  constexpr uint8_t kClearAttribute = 0x2E;
  constexpr uint8_t kLineAttribute = 0x71;
  for (const Window& w : kWindows) {
    PatternInWindow(w.left, w.top, w.right, w.bottom, kClearAttribute);
    SetCursor(w.right - w.left + 1, w.bottom - w.top + 1);
    ClearWindow();
    EXPECT_EQ(CursorColumn(), 1) << Where(w, 0, 0);
    EXPECT_EQ(CursorRow(), 1) << Where(w, 0, 0);
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const ScreenCell expected = Inside(w, column, row) ? ScreenCell{' ', kClearAttribute} : PatternCell(column, row);
        ASSERT_TRUE(SameCell(GetScreenCell(column, row), expected)) << "clear, " << Where(w, column, row);
      }
    }

    // The rest of the line from the window's middle column, on a fresh
    // pattern: that row of the window from there on, and nothing else.
    FillScreenWithPattern();
    const int width = w.right - w.left + 1;
    const int fromColumn = (width + 1) / 2;
    const int onRow = (w.bottom - w.top) / 2 + 1;
    SetTextAttribute(kLineAttribute);
    SetCursor(fromColumn, onRow);
    ClearToEndOfLine();
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const bool blanked = row == w.top + onRow - 1 && column >= w.left + fromColumn - 1 && column <= w.right;
        const ScreenCell expected = blanked ? ScreenCell{' ', kLineAttribute} : PatternCell(column, row);
        ASSERT_TRUE(SameCell(GetScreenCell(column, row), expected)) << "rest of line, " << Where(w, column, row);
      }
    }
    EXPECT_EQ(CursorColumn(), fromColumn) << Where(w, 0, 0);
  }
}
