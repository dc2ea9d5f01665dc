// Whole-screen checks for the terminal tests. A test fills the screen with a
// pattern in which every cell has a character and an attribute of its own,
// runs its input, and states only what should have changed: blanked regions
// and text written at a place. Every other cell must still hold its pattern,
// so a stray write, a clear that goes too far or a cell that moved shows up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/standins/standin_console.h"

namespace term_test {

// A region blanked in an attribute (columns and rows from 1, inclusive).
struct Blanked {
  int left, top, right, bottom;
  uint8_t attribute;
};

// Text drawn from a cell onwards on one row, in one attribute.
struct Drawn {
  int column, row;
  std::string text;
  uint8_t attribute;
};

inline int CellIndex(int column, int row) { return (row - 1) * platform::kScreenColumns + (column - 1); }

inline platform::ScreenCell PatternCell(int column, int row) {
  const int cell = CellIndex(column, row);
  return platform::ScreenCell{static_cast<uint8_t>('!' + cell % 90), static_cast<uint8_t>(cell % 251)};
}

inline void FillWithPattern() {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const platform::ScreenCell cell = PatternCell(column, row);
      platform::PutScreenCell(CellIndex(column, row), cell.character, cell.attribute);
    }
  }
}

// The screen a test expects: the pattern, then the blanks, then the text.
inline std::vector<platform::ScreenCell> ExpectedScreen(const std::vector<Blanked>& blanks,
                                                        const std::vector<Drawn>& drawn) {
  std::vector<platform::ScreenCell> cells(platform::kScreenColumns * platform::kScreenRows);
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      cells[CellIndex(column, row)] = PatternCell(column, row);
    }
  }
  for (const Blanked& b : blanks) {
    for (int row = b.top; row <= b.bottom; ++row) {
      for (int column = b.left; column <= b.right; ++column) {
        cells[CellIndex(column, row)] = platform::ScreenCell{' ', b.attribute};
      }
    }
  }
  for (const Drawn& d : drawn) {
    int column = d.column;
    for (char c : d.text) {
      cells[CellIndex(column, d.row)] = platform::ScreenCell{static_cast<uint8_t>(c), d.attribute};
      ++column;
    }
  }
  return cells;
}

// Compares the console's screen with the expected cells; lists the first
// few cells that differ.
inline ::testing::AssertionResult ScreenIs(const std::vector<platform::ScreenCell>& expected) {
  int wrong = 0;
  std::string report;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const platform::ScreenCell want = expected[CellIndex(column, row)];
      const platform::ScreenCell got = platform::GetScreenCell(column, row);
      if (want.character == got.character && want.attribute == got.attribute) continue;
      if (++wrong <= 8) {
        report += " cell " + std::to_string(column) + "," + std::to_string(row) + ": char " +
                  std::to_string(got.character) + " attr " + std::to_string(got.attribute) +
                  ", expected char " + std::to_string(want.character) + " attr " +
                  std::to_string(want.attribute) + ";";
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " cells differ:" << report;
}

inline ::testing::AssertionResult ScreenIs(const std::vector<Blanked>& blanks, const std::vector<Drawn>& drawn) {
  return ScreenIs(ExpectedScreen(blanks, drawn));
}

// The whole screen as it stands, to compare later.
inline std::vector<platform::ScreenCell> ScreenNow() {
  std::vector<platform::ScreenCell> cells(platform::kScreenColumns * platform::kScreenRows);
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      cells[CellIndex(column, row)] = platform::GetScreenCell(column, row);
    }
  }
  return cells;
}

}  // namespace term_test
