// The 80x25 text-mode console: an in-memory screen of character and
// attribute cells with an output window, a cursor and a current attribute,
// the old console's control-character rules, and the keyboard (function and
// cursor keys read as code 0 followed by the PC scan code).
//
// The screen logic lives here once; what differs between the sysop's real
// terminal and a test is a ConsoleDevice: where keys come from, how waits
// and bells are made, and where the screen is shown.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
};

// The whole screen, row-major, cell (row - 1) * 80 + (column - 1).
struct Screen {
  ScreenCell cells[kScreenColumns * kScreenRows];
  // Absolute cursor position, counted from 1.
  int cursorColumn = 1;
  int cursorRow = 1;
};

// What a console needs of the machine around it.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // True when a key byte is ready; when none is, waits up to waitMs for one
  // (or for any other input the idle wait watches) first.
  virtual bool KeyReady(int waitMs) = 0;
  // The next key byte; only after KeyReady answered true.
  virtual uint8_t NextKeyByte() = 0;
  virtual void Sleep(int milliseconds) = 0;
  virtual void Bell() = 0;
  // The screen has changed; show it (a device may wait until Present).
  virtual void ScreenChanged(const Screen& screen) = 0;
  // Show the screen now (the door waits for a key, or ends).
  virtual void Present(const Screen& screen) = 0;
  // A character written while plain-line output is in force (before the
  // screen view starts, or a local-only message while headless).
  virtual void PlainText(uint8_t character) = 0;
  // Flush and give the terminal back as it was.
  virtual void Close(const Screen& screen) = 0;
  // The screen view starts: from now on the device shows the screen itself
  // instead of plain lines.
  virtual void StartView(const Screen& screen) { (void)screen; }
  // The caller's link runs over this descriptor (see LinkUsesDescriptor).
  virtual void LinkUses(int fd) { (void)fd; }
  // Plain lines written so far may be shown: the caller's link is known not
  // to run over the sysop's terminal (see ReleaseStartupText).
  virtual void ReleasePlainText() {}
  // True when the device shows no screen, so local-only messages are echoed
  // as plain text.
  virtual bool Headless() const { return false; }
};

// Installs a device; nullptr puts the Linux device back (created on first
// use). The caller keeps ownership. The screen keeps its contents.
void InstallConsoleDevice(ConsoleDevice* device);

// Output at the cursor in the current attribute. BEL sounds a tone; BS moves
// one column left without erasing, not past the window's left edge; CR goes
// to the window's left edge; LF goes one line down and scrolls the window at
// its bottom. Other characters are drawn and the cursor advances, wrapping at
// the window's right edge.
void ConsoleWrite(uint8_t character);
void ConsoleWriteText(std::string_view text);
// ConsoleWriteText up to the first character equal to stop (one above 13);
// answers how many characters were written.
size_t ConsoleWriteTextUntil(std::string_view text, uint8_t stop);
// CR then LF.
void ConsoleNewLine();
// Between these the device hears of screen changes once, when the last
// open batch ends: for a writer that makes many small changes in a row
// (the local side of a display piece). Nothing that shows or reads the
// screen for the device may run inside a batch.
void BeginScreenBatch();
void EndScreenBatch();
void ClearWindow();
void ClearToEndOfLine();

// Cursor inside the window, counted from 1 at the window's top left corner.
int CursorColumn();
int CursorRow();
// A position outside the window leaves the cursor where it is.
void SetCursor(int column, int row);

// Sets the output window (absolute columns and rows, counted from 1) and
// puts the cursor at its top left corner. An impossible window is ignored.
void SetWindow(int left, int top, int right, int bottom);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();

uint8_t TextAttribute();
void SetTextAttribute(uint8_t attribute);

// True when a key is waiting; when none is, first waits up to a short slice
// for input from the keyboard or any watched link.
bool KeyPressed();
// The next key, waiting for one.
uint8_t ReadKey();
void DelayMilliseconds(int milliseconds);

// Cells straight into the screen memory: no cursor, window or attribute
// change.
void PutScreenCell(int cellIndex, uint8_t character, uint8_t attribute);
ScreenCell GetScreenCell(int column, int row);
const Screen& CurrentScreen();

// Until the screen view starts, console text also reaches the terminal (or
// standard error when headless) as ordinary lines; from then on the terminal
// shows the screen itself.
void StartScreenView();
// While on, console text is also written as plain lines to standard error
// when the console is headless: the door's local-only messages.
void SetLocalMessageEcho(bool on);
// After a local message about files (a missing drop file, an unreadable
// RENEGADE.DAT): the Linux paths that the DOS names came to, on a line of
// their own, on standard error where local messages go there (headless,
// and standard error is not the caller's link), and with the message in the
// system log. The local screen shows the message alone, as it always did.
void ReportTriedPaths(std::string_view message, std::initializer_list<std::string_view> dosNames);
// Shows the screen now.
void PresentScreen();
// The caller's link runs over this descriptor (the stdio transport): when it
// is the sysop's terminal, the console stops drawing there and goes headless,
// and local-only messages are not echoed to standard error when that is it.
void LinkUsesDescriptor(int fd);
// The console's start-up lines wait until the caller's link is known, since
// a host may give the caller the very terminal the door was started on;
// the link tells, or this says that they may be shown now (a transport that
// waits for its caller elsewhere).
void ReleaseStartupText();
// True when the console shows no screen: its local-only messages go to
// standard error.
bool ConsoleIsHeadless();
// Flushes and closes the console: the terminal is given back as it was,
// with the cursor below the screen.
void CloseConsole();

// A message naming the setting DOOR_CONSOLE when its value is neither
// "none", "tty" nor empty; empty when it can be used.
std::string ConsoleSettingProblem();

}  // namespace platform
