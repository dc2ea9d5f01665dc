// The console's one in-memory screen and the old text console's rules for
// writing to it. Everything that touches the machine (keys, waits, the bell,
// showing the screen) goes through the installed ConsoleDevice.
#include "platform/console.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/dos_files.h"
#include "platform/linux/input_wait.h"
#include "platform/stop_signals.h"
#include "platform/system_log.h"
#include "platform/linux/system_console.h"
#include "platform/standins/console_for_tests.h"

namespace platform {
namespace {

constexpr uint8_t kDefaultAttribute = 7;
constexpr uint8_t kBlank = ' ';

// Everything the console keeps between calls.
struct ConsoleState {
  Screen screen;
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
  uint8_t attribute = kDefaultAttribute;
  bool viewStarted = false;
  bool localEcho = false;
  ConsoleDevice* installed = nullptr;
  // The device in force, looked up once: the screen's writes tell it of
  // every change.
  ConsoleDevice* inForce = nullptr;
  // Open screen batches, and whether the screen changed within them.
  int batches = 0;
  bool changedInBatch = false;
};

// The one console of the process.
ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// The device in force: the installed one, else the sysop's terminal.
ConsoleDevice& Device() {
  ConsoleState& state = State();
  if (state.inForce == nullptr) {
    state.inForce = state.installed != nullptr ? state.installed : &SystemConsoleDevice();
  }
  return *state.inForce;
}

// The cell at an absolute column and row, counted from 1.
ScreenCell& CellAt(int column, int row) {
  return State().screen.cells[(row - 1) * kScreenColumns + (column - 1)];
}

// A row of blank cells in the current attribute, to be copied from.
struct BlankCells {
  ScreenCell cells[kScreenColumns];
  BlankCells() { std::fill(cells, cells + kScreenColumns, ScreenCell{kBlank, State().attribute}); }
};

// Blanks columns left to right of one row in the current attribute.
void BlankRow(int row, int left, int right, const BlankCells& blank) {
  if (right < left) return;
  std::memcpy(&CellAt(left, row), blank.cells, sizeof(ScreenCell) * static_cast<size_t>(right - left + 1));
}

void BlankRow(int row, int left, int right) {
  if (right < left) return;
  BlankRow(row, left, right, BlankCells());
}

// Blanks the window's rows from first to last.
void BlankRows(int first, int last) {
  ConsoleState& state = State();
  if (last < first) return;
  const BlankCells blank;
  for (int row = first; row <= last; ++row) BlankRow(row, state.left, state.right, blank);
}

// Moves the window's contents up one line; the new bottom line is blank.
void ScrollWindowUp() {
  ConsoleState& state = State();
  if (state.left == 1 && state.right == kScreenColumns) {
    // Rows as wide as the screen lie one after the other: one move.
    ScreenCell* top = &CellAt(1, state.top);
    std::memmove(top, top + kScreenColumns, sizeof(ScreenCell) * kScreenColumns * (state.bottom - state.top));
  } else {
    // Row by row, each the window's width in one copy.
    const int width = state.right - state.left + 1;
    for (int row = state.top; row < state.bottom; ++row) {
      const ScreenCell* from = &CellAt(state.left, row + 1);
      std::copy(from, from + width, &CellAt(state.left, row));
    }
  }
  BlankRow(state.bottom, state.left, state.right);
}

// One line down, scrolling when the cursor is on the window's bottom line.
void NextLine() {
  Screen& screen = State().screen;
  if (screen.cursorRow == State().bottom) {
    ScrollWindowUp();
  } else {
    ++screen.cursorRow;
  }
}

// Tells the device that the screen has changed; inside a batch, once when
// the batch closes.
void Changed() {
  ConsoleState& state = State();
  if (state.batches > 0) {
    state.changedInBatch = true;
    return;
  }
  Device().ScreenChanged(state.screen);
}

// BEL: a tone, nothing drawn.
void SoundBell() { Device().Bell(); }

// BS: one column left, nothing erased, never past the window's left edge.
void BackSpace() {
  Screen& screen = State().screen;
  if (screen.cursorColumn > State().left) --screen.cursorColumn;
}

// CR: the window's left edge.
void CarriageReturn() { State().screen.cursorColumn = State().left; }

// LF: one line down, the column kept.
void LineFeed() { NextLine(); }

// Draws a character at the cursor. Writing in the window's last column
// moves the cursor to the start of the next line at once, as the old
// console did, scrolling when that was the bottom line.
void DrawCharacter(uint8_t character) {
  ConsoleState& state = State();
  Screen& screen = state.screen;
  CellAt(screen.cursorColumn, screen.cursorRow) = ScreenCell{character, state.attribute};
  if (screen.cursorColumn < state.right) {
    ++screen.cursorColumn;
    return;
  }
  screen.cursorColumn = state.left;
  NextLine();
}

// The characters that the console acts on instead of drawing.
struct ControlRule {
  uint8_t code;
  void (*apply)();
};

constexpr ControlRule kControlRules[] = {
    {7, SoundBell},
    {8, BackSpace},
    {10, LineFeed},
    {13, CarriageReturn},
};

// One character at the cursor: a control is acted on, anything else drawn.
// Most characters are drawn; only the four controls are looked up.
void WriteOne(uint8_t character) {
  if (character <= 13) {
    for (const ControlRule& rule : kControlRules) {
      if (rule.code == character) {
        rule.apply();
        return;
      }
    }
  }
  DrawCharacter(character);
}

// True while console text is also written out as plain lines.
bool PlainOutputInForce() {
  ConsoleState& state = State();
  return !state.viewStarted || (state.localEcho && Device().Headless());
}

// True for a column and row on the 80x25 screen.
bool InsideScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

// The length of the run at from (at most limit bytes) of characters that
// are simply drawn: none of them 13 or below, none the stop byte. Eight
// bytes are looked at a time: a byte below 14, or equal to the stop, sets
// the top bit of its lane, and the lowest such lane is the first of them
// (a lane above it may be set falsely by the borrow, never one below).
size_t PlainRun(const uint8_t* from, size_t limit, uint8_t stop) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kTops = 0x8080808080808080ULL;
    const uint64_t stops = kOnes * stop;
    const auto found = [&](const uint8_t* at) {
      uint64_t word = 0;
      std::memcpy(&word, at, sizeof word);
      const uint64_t below = (word - kOnes * 14) & ~word & kTops;
      const uint64_t other = word ^ stops;
      const uint64_t equal = (other - kOnes) & ~other & kTops;
      return below | equal;
    };
    while (n + 8 <= limit) {
      const uint64_t lanes = found(from + n);
      if (lanes != 0) return n + static_cast<size_t>(std::countr_zero(lanes) / 8);
      n += 8;
    }
    if (n == limit) return n;
    if (limit >= 8) {
      // The last few bytes: the word that ends at the limit, without the
      // lanes already looked at. Those are plain characters, so no borrow
      // comes out of them into the lanes kept.
      const unsigned seen = static_cast<unsigned>(8 - (limit - n));
      const uint64_t lanes = found(from + limit - 8) >> (seen * 8);
      return lanes != 0 ? n + static_cast<size_t>(std::countr_zero(lanes) / 8) : limit;
    }
  }
  while (n < limit && from[n] > 13 && from[n] != stop) ++n;
  return n;
}

}  // namespace

void InstallConsoleDevice(ConsoleDevice* device) {
  State().installed = device;
  State().inForce = nullptr;
}

void ConsoleWrite(uint8_t character) {
  if (PlainOutputInForce()) Device().PlainText(character);
  WriteOne(character);
  Changed();
}

size_t ConsoleWriteTextUntil(std::string_view text, uint8_t stop) {
  // Display files go through here: runs of drawn characters go straight
  // into the screen row by row, the controls are acted on in place, and the
  // device hears of the change once.
  ConsoleState& state = State();
  Screen& screen = state.screen;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  const bool plain = PlainOutputInForce();
  size_t i = 0;
  while (i < size) {
    const uint8_t character = bytes[i];
    if (character <= 13) {
      // The controls are acted on before the stop is looked at.
      if (plain) Device().PlainText(character);
      WriteOne(character);
      ++i;
      continue;
    }
    if (character == stop) break;
    if (plain) {
      Device().PlainText(character);
      DrawCharacter(character);
      ++i;
      continue;
    }
    // Up to the window's last column the characters go straight into the
    // row; the last one of the row is drawn with the wrap rule.
    const size_t room =
        screen.cursorColumn < state.right ? static_cast<size_t>(state.right - screen.cursorColumn) : 0;
    const size_t n = PlainRun(bytes + i, std::min(room, size - i), stop);
    if (n == 0) {
      DrawCharacter(character);
      ++i;
      continue;
    }
    ScreenCell* cell = &CellAt(screen.cursorColumn, screen.cursorRow);
    const uint8_t attribute = state.attribute;
    const uint8_t* from = bytes + i;
    for (size_t k = 0; k < n; ++k) cell[k] = ScreenCell{from[k], attribute};
    screen.cursorColumn += static_cast<int>(n);
    i += n;
  }
  if (i > 0) Changed();
  return i;
}

void BeginScreenBatch() { ++State().batches; }

void EndScreenBatch() {
  ConsoleState& state = State();
  if (state.batches == 0 || --state.batches > 0) return;
  if (!state.changedInBatch) return;
  state.changedInBatch = false;
  Device().ScreenChanged(state.screen);
}

void ConsoleWriteText(std::string_view text) {
  // A stop of 0 never stops: it is one of the controls, acted on first.
  ConsoleWriteTextUntil(text, 0);
}

void ConsoleNewLine() { ConsoleWriteText("\r\n"); }

void ClearWindow() {
  ConsoleState& state = State();
  BlankRows(state.top, state.bottom);
  state.screen.cursorColumn = state.left;
  state.screen.cursorRow = state.top;
  Changed();
}

void ClearToEndOfLine() {
  ConsoleState& state = State();
  BlankRow(state.screen.cursorRow, state.screen.cursorColumn, state.right);
  Changed();
}

int CursorColumn() { return State().screen.cursorColumn - State().left + 1; }

int CursorRow() { return State().screen.cursorRow - State().top + 1; }

void SetCursor(int column, int row) {
  ConsoleState& state = State();
  int absoluteColumn = state.left + column - 1;
  int absoluteRow = state.top + row - 1;
  if (column < 1 || row < 1 || absoluteColumn > state.right || absoluteRow > state.bottom) return;
  state.screen.cursorColumn = absoluteColumn;
  state.screen.cursorRow = absoluteRow;
  Changed();
}

void SetWindow(int left, int top, int right, int bottom) {
  if (!InsideScreen(left, top) || !InsideScreen(right, bottom)) return;
  if (left > right || top > bottom) return;
  ConsoleState& state = State();
  state.left = left;
  state.top = top;
  state.right = right;
  state.bottom = bottom;
  state.screen.cursorColumn = left;
  state.screen.cursorRow = top;
  Changed();
}

int WindowLeft() { return State().left; }
int WindowTop() { return State().top; }
int WindowRight() { return State().right; }
int WindowBottom() { return State().bottom; }

uint8_t TextAttribute() { return State().attribute; }

void SetTextAttribute(uint8_t attribute) { State().attribute = attribute; }

bool KeyPressed() {
  // The screen is shown whenever the door looks for a key, so what the
  // sysop sees is never older than the door's last key wait.
  ConsoleDevice& device = Device();
  device.Present(State().screen);
  return device.KeyReady(IdleWaitMilliseconds());
}

uint8_t ReadKey() {
  while (!KeyPressed()) {
    // After a stop signal the idle wait no longer waits; pause here so
    // that a key wait never spins.
    if (StopSignalReceived()) Device().Sleep(kIdleSliceMs);
  }
  return Device().NextKeyByte();
}

void DelayMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  ConsoleDevice& device = Device();
  device.Present(State().screen);
  device.Sleep(milliseconds);
}

void PutScreenCell(int cellIndex, uint8_t character, uint8_t attribute) {
  if (cellIndex < 0 || cellIndex >= kScreenColumns * kScreenRows) return;
  State().screen.cells[cellIndex] = ScreenCell{character, attribute};
  Changed();
}

ScreenCell GetScreenCell(int column, int row) {
  if (!InsideScreen(column, row)) return ScreenCell{};
  return CellAt(column, row);
}

const Screen& CurrentScreen() { return State().screen; }

void StartScreenView() {
  ConsoleState& state = State();
  state.viewStarted = true;
  Device().StartView(state.screen);
}

void SetLocalMessageEcho(bool on) { State().localEcho = on; }

void ReportTriedPaths(std::string_view message, std::initializer_list<std::string_view> dosNames) {
  std::string paths;
  for (std::string_view name : dosNames) {
    paths += (paths.empty() ? "" : ", ") + AbsoluteHostPath(std::string(name).c_str());
  }
  const std::string line = "Path tried: " + paths;
  if (Device().Headless()) {
    for (char c : line) Device().PlainText(static_cast<uint8_t>(c));
    Device().PlainText(13);
    Device().PlainText(10);
  }
  WriteSystemLog(LogSeverity::Error, std::string(message) + " " + line);
}

void PresentScreen() { Device().Present(State().screen); }

void LinkUsesDescriptor(int fd) { Device().LinkUses(fd); }

void ReleaseStartupText() { Device().ReleasePlainText(); }

bool ConsoleIsHeadless() { return Device().Headless(); }

void CloseConsole() { Device().Close(State().screen); }

void ResetConsole() {
  ConsoleState& state = State();
  ConsoleDevice* installed = state.installed;
  state = ConsoleState{};
  state.installed = installed;
}

}  // namespace platform
