// A terminal of 25 rows or more shows the screen's 25 rows. A shorter one
// shows the status line (screen row 25) on its last row and above it the
// lowest rows of the output window that fit, down to row 24 at most: the
// window's top rows are out of view. A terminal narrower than 80 columns
// shows the left columns. On such a terminal a note tells the sysop the
// size for a few seconds, on a row that hides nothing the door drew: one in
// which the screen shows nothing and that is not the cursor's. It keeps its
// row while that stays so, and otherwise moves to the top-most such row;
// while there is none it waits.
#include "platform/linux/terminal_layout.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace platform {
namespace {

// How long the note on a terminal smaller than the screen stays up.
constexpr int kSizeNoteMs = 8000;

// The cells of a screen row.
const ScreenCell* RowCells(const Screen& screen, int screenRow) {
  return &screen.cells[(screenRow - 1) * kScreenColumns];
}

}  // namespace

void ReadTerminalSize(int fd, TerminalLayout& layout) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    layout.terminalRows = size.ws_row;
    layout.terminalColumns = size.ws_col;
  } else {
    layout.terminalRows = kScreenRows;
    layout.terminalColumns = kScreenColumns;
  }
  layout.rows = std::min(layout.terminalRows, kScreenRows);
  layout.columns = std::min(layout.terminalColumns, kScreenColumns);
}

int ScreenRowOf(const TerminalLayout& layout, int terminalRow) {
  if (layout.rows >= kScreenRows) return terminalRow;
  if (terminalRow == layout.rows) return kScreenRows;
  return layout.firstAbove + terminalRow - 1;
}

int TerminalRowOf(const TerminalLayout& layout, int screenRow) {
  if (layout.rows >= kScreenRows) return screenRow;
  if (screenRow == kScreenRows || layout.rows == 1) return layout.rows;
  return std::clamp(screenRow - layout.firstAbove + 1, 1, layout.rows - 1);
}

int FirstRowAbove(const TerminalLayout& layout, int windowBottom) {
  if (layout.rows >= kScreenRows) return 1;
  // The rows above the status line end at the window's bottom row, or at
  // row 24 when the window takes in the status row too.
  const int lastAbove = std::min(windowBottom, kScreenRows - 1);
  return std::max(1, lastAbove - (layout.rows - 1) + 1);
}

bool CellShowsNothing(const ScreenCell& cell) {
  const bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
  return blank && (cell.attribute & 0x70) == 0;
}

int LastRowInUse(const TerminalLayout& layout, const Screen& shown) {
  for (int row = layout.rows; row >= 1; --row) {
    const ScreenCell* cells = RowCells(shown, ScreenRowOf(layout, row));
    if (!std::all_of(cells, cells + layout.columns, CellShowsNothing)) return row;
  }
  return 0;
}

long long SizeNoteUntil(const TerminalLayout& layout, long long nowMs) {
  const bool smaller = layout.terminalRows < kScreenRows || layout.terminalColumns < kScreenColumns;
  return smaller ? nowMs + kSizeNoteMs : 0;
}

std::string SizeNote(const TerminalLayout& layout) {
  std::string note = " " + std::to_string(layout.terminalColumns) + "x" + std::to_string(layout.terminalRows) +
                     " terminal, 80x25 screen:";
  const char* separator = " ";
  if (layout.rows < kScreenRows) {
    note += separator;
    note += "status line on the last row";
    separator = ", ";
  }
  if (layout.rows < kScreenRows && layout.firstAbove > 1) {
    note += separator;
    note += layout.firstAbove == 2 ? "row 1" : "rows 1-" + std::to_string(layout.firstAbove - 1);
    note += " out of view";
  }
  if (layout.columns < kScreenColumns) {
    note += separator;
    note += "columns " + std::to_string(layout.columns + 1) + "-80 out of view";
  }
  note += ' ';
  note.resize(static_cast<size_t>(layout.columns), ' ');
  return note;
}

int SizeNoteRow(const TerminalLayout& layout, const Screen& screen, const Screen& shown, const std::string& note,
                int cursorRow, bool keepRow) {
  auto rowIsFree = [&](int row) {
    if (row == cursorRow) return false;
    const ScreenCell* cells = RowCells(screen, ScreenRowOf(layout, row));
    return std::all_of(cells, cells + layout.columns, CellShowsNothing);
  };
  auto rowHoldsNote = [&](int row) {
    const ScreenCell* cells = RowCells(shown, ScreenRowOf(layout, row));
    for (int column = 1; column <= layout.columns; ++column) {
      const ScreenCell& cell = cells[column - 1];
      if (cell.character != static_cast<uint8_t>(note[column - 1]) || cell.attribute != kSizeNoteAttribute) {
        return false;
      }
    }
    return true;
  };
  for (int row = 1; keepRow && row <= layout.rows; ++row) {
    if (rowHoldsNote(row) && rowIsFree(row)) return row;
  }
  for (int row = 1; row <= layout.rows; ++row) {
    if (rowIsFree(row)) return row;
  }
  return 0;
}

}  // namespace platform
