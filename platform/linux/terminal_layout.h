// Where the in-memory screen stands on the sysop's terminal: the terminal's
// size, which screen rows and columns it shows on which of its rows, and the
// note that tells the sysop of a terminal smaller than the screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace platform {

// Where a layout puts the view's top left corner.
enum class ViewPlacement { kBelowCursor, kTopOfTerminal };

// The terminal's size and the part of the screen it shows.
struct TerminalLayout {
  int terminalRows = kScreenRows;  // the terminal's size
  int terminalColumns = kScreenColumns;
  int rows = kScreenRows;  // rows and columns of the view on the terminal
  int columns = kScreenColumns;
  int firstAbove = 1;  // FirstRowAbove() at the last drawing
};

// The size note's colours: bright white on red.
constexpr uint8_t kSizeNoteAttribute = 0x4F;

// Reads the size of the terminal open on fd (80x25 when it tells none) and
// the rows and columns of the view that fit it.
void ReadTerminalSize(int fd, TerminalLayout& layout);
// The screen row that a row of the terminal shows.
int ScreenRowOf(const TerminalLayout& layout, int terminalRow);
// The row of the terminal that shows a screen row, or the nearest one.
int TerminalRowOf(const TerminalLayout& layout, int screenRow);
// The first screen row shown above the status line on a short terminal,
// for a window whose bottom row is windowBottom.
int FirstRowAbove(const TerminalLayout& layout, int windowBottom);
// True when a cell shows nothing: a blank without a background colour.
bool CellShowsNothing(const ScreenCell& cell);
// The last row of the terminal on which shown has a cell in use; 0 for none.
int LastRowInUse(const TerminalLayout& layout, const Screen& shown);

// Until when the size note stands after a layout made at nowMs; 0 when the
// terminal holds the whole screen and needs none.
long long SizeNoteUntil(const TerminalLayout& layout, long long nowMs);
// The size note's text, as wide as the view.
std::string SizeNote(const TerminalLayout& layout);
// The row of the terminal for the size note, 0 while there is none: a row
// in which screen shows nothing and that is not cursorRow. The row that
// shown has the note on keeps it while it stays free, when keepRow allows;
// otherwise the top-most free row takes it.
int SizeNoteRow(const TerminalLayout& layout, const Screen& screen, const Screen& shown, const std::string& note,
                int cursorRow, bool keepRow);

}  // namespace platform
