// The local status line and its output window.
#include "door/status_line.h"

#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "platform/screen_memory.h"

namespace {

// Output window rows for a status row; false when the window stays as it is.
bool OutputWindowRows(uint8_t statusRow, int& top, int& bottom) {
  // One spare row stays between bar and window: a bar on row 1 gives rows 3 to 25, on row 10 rows
  // 12 to 25, on row 11 rows 1 to 9, on row 25 rows 1 to 23.
  bottom = 25;
  if (statusRow == 0) {
    top = 1;
  } else if (statusRow == 1) {
    top = 3;
  } else if (statusRow == 2) {
    top = 4;
  } else if (statusRow <= 10) {
    top = statusRow + 2;
  } else if (statusRow <= 25) {
    top = 1;
    bottom = statusRow - 2;
  } else {
    return false;
  }
  return true;
}

const char* MultitaskerTag(Multitasker multitasker) {
  switch (multitasker) {
    case Multitasker::None: return "    ";
    case Multitasker::DESQview: return "  DV";
    case Multitasker::OS2: return "OS/2";
    case Multitasker::Windows: return " Win";
  }
  return "    ";
}

const char* EmulationTag(EmulationMode emulation) {
  switch (emulation) {
    case EmulationMode::Plain: return "Mono";
    case EmulationMode::Ansi: return "Ansi";
    case EmulationMode::Avatar: return "Avt0";
  }
  return "Mono";
}

// The bar without its two counters, in the order of its fields, so that a
// later field covers an earlier one where they overlap.
void DrawBar(const DoorSession& s) {
  const uint8_t row = s.statusRow;
  // This wipes the two counters too; they stay blank until the key wait writes them again.
  PutText(1, row, std::string(80, ' '), s.colorStatus);
  uint8_t nameColumn = 2;
  // An alias that differs from the name only in case is not shown. At full length the alias takes
  // columns 2 to 22 and the name 25 to 45, whose last two cells the multitasker tag then covers.
  if (UpperText(s.callerAlias.View()) != UpperText(s.callerName.View())) {
    const std::string alias = std::string(s.callerAlias.View().substr(0, 21)) + "  ";
    PutText(2, row, alias, s.colorAlias);
    nameColumn = static_cast<uint8_t>(2 + alias.size());
  }
  PutText(nameColumn, row, s.callerName.View().substr(0, 21), s.colorName);
  PutText(61, row, "KP:      TL: ", s.colorLabels);
  PutText(44, row, MultitaskerTag(s.multitasker), s.colorMultitasker);
  PutText(55, row, EmulationTag(s.emulation), s.colorEmulation);
  if (s.baudRate == 0) {
    PutText(49, row, "Local", s.colorBaud);
  } else {
    const std::string speed = NumberText(s.baudRate);
    // Right-aligned to end at column 53: 38400 starts at column 49, 2400 at 50.
    PutText(static_cast<uint8_t>(54 - static_cast<int>(speed.size())), row, speed, s.colorBaud);
  }
}

}  // namespace

void PutText(uint8_t column, uint8_t row, std::string_view text, uint8_t attribute) {
  const uint16_t segment =
      doorSession.monochrome ? platform::kMonoTextSegment : platform::kColorTextSegment;
  // Cells count from 0, so column 1 of row 2 is cell 80. A start above the screen is negative, -80
  // for column 1 of row 0, and characters are dropped until cell 0. Text past column 80 runs on
  // into the next row.
  int cell = (row - 1) * 80 + (column - 1);
  for (char c : text) {
    if (cell < 0) {
      ++cell;
      continue;
    }
    if (cell >= platform::kScreenCells) break;
    platform::WriteScreenMemory(segment, cell, static_cast<uint8_t>(c), attribute);
    ++cell;
  }
}

void PutTimeLeft(uint8_t row, std::string_view text, uint8_t attribute) {
  constexpr uint8_t kTimeColumn = 74;
  constexpr int kTimeWidth = 6;
  constexpr size_t kToRowEnd = 80 - kTimeColumn + 1;
  PutText(kTimeColumn, row, PadRight(text, kTimeWidth), attribute);
  // kToRowEnd is 7: a text of 6 characters fills columns 74 to 79 and column 80 is blanked, while
  // one of 7 uses column 80 itself.
  if (text.size() < kToRowEnd) PutText(80, row, " ", doorSession.colorStatus);
}

void DrawStatusLine() {
  DoorSession& s = doorSession;
  int column = platform::CursorColumn();
  int row = platform::CursorRow();
  int top = 0;
  int bottom = 0;
  if (OutputWindowRows(s.statusRow, top, bottom)) {
    // With the bar on row 25 the window ends at row 23, so a cursor on row 25 is taken back to 23.
    if (s.statusRow >= 11 && s.statusRow - 2 < row) {
      // The cursor sits where the bar goes: make room above it.
      platform::ConsoleWrite(10);
      platform::ConsoleWrite(13);
      platform::ConsoleWrite(10);
      row -= 2;
    }
    platform::SetWindow(1, top, 80, bottom);
  }
  platform::SetCursor(column, row);
  // A statusRowShown of 0 means there is no old bar to blank. When statusRow becomes 0, the old
  // bar is blanked and no new one is drawn.
  if (s.statusRowShown != s.statusRow) {
    if (s.statusRowShown > 0) PutText(1, s.statusRowShown, std::string(80, ' '), 7);
    s.statusRowShown = s.statusRow;
  }
  if (s.statusRow > 0) DrawBar(s);
  platform::SetCursor(column, row);
}
