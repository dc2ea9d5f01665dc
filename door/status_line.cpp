// The local status line and its output window.
#include "door/status_line.h"

#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "platform/screen_memory.h"

namespace {

// Output window rows for a status row; false when the window stays as it is.
bool OutputWindowRows(uint8_t statusRow, int& top, int& bottom) {
  bottom = 25;
  // Row 0 means no bar, so the window takes the full screen. Otherwise one row stays free between
  // bar and window: a bar on row 10 gives rows 12 to 25, a bar on row 11 gives rows 1 to 9.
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
    // top is not set on this path, so the caller must not use the rows.
    return false;
  }
  return true;
}

// Each tag is four characters wide, so a new one fully covers the old one.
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
void DrawBar(const DoorSession& session) {
  const uint8_t row = session.statusRow;
  // This also wipes both counters, which stay blank until they are written again.
  PutText(1, row, std::string(80, ' '), session.colorStatus);
  uint8_t nameColumn = 2;
  if (UpperText(session.callerAlias.View()) != UpperText(session.callerName.View())) {
    const std::string alias = std::string(session.callerAlias.View().substr(0, 21)) + "  ";
    PutText(2, row, alias, session.colorAlias);
    // At most 2 + 21 + 2 = 25. A full name from there ends in column 45, and the multitasker tag,
    // drawn later from column 44, covers its last two characters.
    nameColumn = static_cast<uint8_t>(2 + alias.size());
  }
  PutText(nameColumn, row, session.callerName.View().substr(0, 21), session.colorName);
  // Thirteen characters fill columns 61 to 73, so the time-left value starts right after them at
  // column 74.
  PutText(61, row, "KP:      TL: ", session.colorLabels);
  PutText(44, row, MultitaskerTag(session.multitasker), session.colorMultitasker);
  PutText(55, row, EmulationTag(session.emulation), session.colorEmulation);
  if (session.baudRate == 0) {
    PutText(49, row, "Local", session.colorBaud);
  } else {
    const std::string speed = NumberText(session.baudRate);
    // Right-aligned to end in column 53, as "Local" does: 38400 has five digits and starts at
    // column 49.
    PutText(static_cast<uint8_t>(54 - static_cast<int>(speed.size())), row, speed, session.colorBaud);
  }
}

}  // namespace

void PutText(uint8_t column, uint8_t row, std::string_view text, uint8_t attribute) {
  const uint16_t segment =
      doorSession.monochrome ? platform::kMonoTextSegment : platform::kColorTextSegment;
  int cell = (row - 1) * 80 + (column - 1);
  for (char c : text) {
    // Row 0 gives a negative cell; those characters are skipped, not shifted onto the screen.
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
  // Columns 74 to 80 hold 7 characters, so a text of 7 or more has written column 80 itself and
  // must not be blanked there.
  constexpr size_t kToRowEnd = 80 - kTimeColumn + 1;
  PutText(kTimeColumn, row, PadRight(text, kTimeWidth), attribute);
  if (text.size() < kToRowEnd) PutText(80, row, " ", doorSession.colorStatus);
}

void DrawStatusLine() {
  DoorSession& session = doorSession;
  int column = platform::CursorColumn();
  int row = platform::CursorRow();
  int top = 0;
  int bottom = 0;
  if (OutputWindowRows(session.statusRow, top, bottom)) {
    // For rows 11 to 25 the window ends at statusRow - 2, so this catches a cursor below it: with
    // the bar on row 25, one on row 24 or 25.
    if (session.statusRow >= 11 && session.statusRow - 2 < row) {
      // The cursor sits where the bar goes: make room above it.
      platform::ConsoleWrite(10);
      platform::ConsoleWrite(13);
      platform::ConsoleWrite(10);
      row -= 2;
    }
    platform::SetWindow(1, top, 80, bottom);
  }
  platform::SetCursor(column, row);
  if (session.statusRowShown != session.statusRow) {
    // A shown row of 0 means there is no earlier bar to erase.
    if (session.statusRowShown > 0) PutText(1, session.statusRowShown, std::string(80, ' '), 7);
    session.statusRowShown = session.statusRow;
  }
  if (session.statusRow > 0) DrawBar(session);
  platform::SetCursor(column, row);
}
