// Output follows ECMA-48 as xterm-compatible terminals and the Linux console
// read it, using only: ESC 7 and ESC 8 (save and restore the cursor), CUU,
// CUD and CHA (ESC [ n A, B, G), SGR (ESC [ ... m), and after a resize CUP
// home and ED (ESC [ H, ESC [ J). The view takes up to 25 lines of the
// normal screen from where the cursor stood, made by writing line ends, so
// earlier output scrolls up into the terminal's history; the top left corner
// is saved with ESC 7 and every drawing starts from it. Moves never scroll,
// so the saved corner stays right while the door runs.
//
// At the end the last picture is left as it stands, with the cursor on the
// line below the last row in use.
#include "platform/linux/terminal_drawing.h"

#include <algorithm>
#include <cstdint>

#include "platform/linux/cp437.h"

namespace platform {
namespace {

// PC colour numbers (blue 1, red 4) in ANSI order (red 1, blue 4).
constexpr char kAnsiColourDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// One drawing under way: its bytes, and the terminal's cursor and colours
// that they leave.
struct Drawing {
  std::string& bytes;
  int row = 1;         // the terminal's cursor
  int column = 1;      // 0: not known
  int attribute = -1;  // -1: not known
};

// Appends a number in decimal, as control sequences carry them.
void AppendNumber(std::string& out, int number) { out += std::to_string(number); }

// Appends the moves from the drawing's cursor to a cell.
void MoveTo(Drawing& drawing, int row, int column) {
  if (row != drawing.row) {
    drawing.bytes += "\x1b[";
    AppendNumber(drawing.bytes, row < drawing.row ? drawing.row - row : row - drawing.row);
    drawing.bytes += row < drawing.row ? 'A' : 'B';
    drawing.row = row;
  }
  if (column != drawing.column) {
    drawing.bytes += "\x1b[";
    AppendNumber(drawing.bytes, column);
    drawing.bytes += 'G';
    drawing.column = column;
  }
}

// Appends the SGR of a PC attribute unless it is in force already.
void SelectAttribute(Drawing& drawing, uint8_t attribute) {
  if (attribute == drawing.attribute) return;
  drawing.attribute = attribute;
  // Bright foregrounds as 90-97 (not bold, which some terminals draw as a
  // heavier font in the dark colour); blink as SGR 5.
  std::string& out = drawing.bytes;
  out += "\x1b[0;";
  out += (attribute & 0x08) != 0 ? '9' : '3';
  out += kAnsiColourDigit[attribute & 0x07];
  out += ";4";
  out += kAnsiColourDigit[(attribute >> 4) & 0x07];
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
}

}  // namespace

std::string LayOutBytes(ViewPlacement placement, const TerminalLayout& layout) {
  std::string out;
  if (placement == ViewPlacement::kTopOfTerminal) {
    out = "\x1b[H\x1b[J";
  } else {
    // Room for the view below the cursor.
    for (int line = 1; line < layout.rows; ++line) out += "\r\n";
    if (layout.rows > 1) out += "\x1b[" + std::to_string(layout.rows - 1) + "A";
  }
  out += "\r\x1b[0m\x1b" "7";
  return out;
}

void DrawChangedCells(const Screen& screen, long long nowMs, TerminalLayout& layout, TerminalPicture& picture,
                      std::string& out) {
  out.clear();
  const int firstAbove = FirstRowAbove(layout, WindowBottom());
  if (firstAbove != layout.firstAbove) {
    layout.firstAbove = firstAbove;
    picture.redrawAll = true;
  }
  const bool noteDue = picture.noteUntilMs != 0 && nowMs < picture.noteUntilMs;
  if (!noteDue) picture.noteUntilMs = 0;

  const int cursorRow = TerminalRowOf(layout, screen.cursorRow);
  const int cursorColumn = std::min(screen.cursorColumn, layout.columns);
  // The size note's cells take the place of the screen's on its row, and
  // the picture keeps them as what the terminal shows: where the note moves
  // or goes, the row differs from the screen and is drawn again.
  const std::string note = noteDue ? SizeNote(layout) : std::string();
  const bool keepRow = picture.noteShown && !picture.redrawAll;
  const int noteRow = noteDue ? SizeNoteRow(layout, screen, picture.shown, note, cursorRow, keepRow) : 0;
  picture.noteShown = noteRow != 0;

  // ESC 8 also brings back the colours saved with the corner.
  out = "\x1b" "8";
  Drawing drawing{out};
  bool drawn = false;
  for (int row = 1; row <= layout.rows; ++row) {
    const int screenRow = ScreenRowOf(layout, row);
    for (int column = 1; column <= layout.columns; ++column) {
      int index = (screenRow - 1) * kScreenColumns + (column - 1);
      const ScreenCell cell = row == noteRow ? ScreenCell{static_cast<uint8_t>(note[column - 1]), kSizeNoteAttribute}
                                             : screen.cells[index];
      ScreenCell& old = picture.shown.cells[index];
      if (!picture.redrawAll && cell.character == old.character && cell.attribute == old.attribute) continue;
      MoveTo(drawing, row, column);
      SelectAttribute(drawing, cell.attribute);
      AppendCp437Glyph(out, cell.character);
      old = cell;
      drawn = true;
      // The screen's symbols for 1-31 and 127 are drawn one or two columns
      // wide depending on the terminal's fonts, and the last column leaves
      // the cursor waiting to wrap: either way the next cell is placed anew.
      bool widthUncertain = (cell.character >= 1 && cell.character < 0x20) || cell.character == 0x7F;
      drawing.column = widthUncertain || column == layout.columns ? 0 : column + 1;
    }
  }
  picture.redrawAll = false;
  if (!drawn && cursorRow == picture.cursorRow && cursorColumn == picture.cursorColumn) {
    out.clear();
    return;
  }
  picture.cursorRow = cursorRow;
  picture.cursorColumn = cursorColumn;
  MoveTo(drawing, cursorRow, cursorColumn);
}

std::string LeaveViewBytes(const TerminalLayout& layout, const TerminalPicture& picture) {
  const int lastUsed = LastRowInUse(layout, picture.shown);
  // ESC 8 brings back the colours saved with the corner; plain ones follow.
  std::string out = "\x1b" "8\x1b[0m";
  if (lastUsed > 1) out += "\x1b[" + std::to_string(lastUsed - 1) + "B";
  // A line end from the last row in use: it scrolls only when that row is
  // the terminal's last.
  out += lastUsed > 0 ? "\r\n" : "\r";
  return out;
}

}  // namespace platform
