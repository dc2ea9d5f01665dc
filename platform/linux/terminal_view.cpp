// Drawing the in-memory screen on the sysop's terminal and reading its keys.
//
// Output follows ECMA-48 as xterm-compatible terminals and the Linux console
// read it, using only: ESC 7 and ESC 8 (save and restore the cursor), CUU,
// CUD and CHA (ESC [ n A, B, G), SGR (ESC [ ... m), and after a resize CUP
// home and ED (ESC [ H, ESC [ J). The view takes up to 25 lines of the
// normal screen from where the cursor stood, made by writing line ends, so
// earlier output scrolls up into the terminal's history; the top left corner
// is saved with ESC 7 and every drawing starts from it. Moves never scroll,
// so the saved corner stays right while the door runs.
//
// A terminal of 25 rows or more shows the screen's 25 rows. A shorter one
// shows the status line (screen row 25) on its last row and above it the
// lowest rows of the output window that fit, down to row 24 at most: the
// window's top rows are out of view. A terminal narrower than 80 columns
// shows the left columns. On such a terminal a note tells the sysop the
// size for a few seconds, on a row that hides nothing the door drew: one in
// which the screen shows nothing and that is not the cursor's. It keeps its
// row while that stays so, and otherwise moves to the top-most such row;
// while there is none it waits.
//
// At the end the last picture is left as it stands, with the cursor on the
// line below the last row in use.
//
// A resize lays the view out again from the terminal's top left corner (the
// old picture cannot be trusted after the terminal has reflowed it). A stop
// (SIGTSTP) leaves the picture, puts the cursor below it and the modes back,
// and stops the process; once it continues in the foreground, the view is
// laid out again below the cursor. Continued in the background, the door
// goes on serving its caller and leaves the terminal alone. The signals are
// only noted (terminal_signals.h), and acted on at the next drawing.
#include "platform/linux/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/input_wait.h"
#include "platform/linux/terminal_signals.h"

namespace platform {
namespace {

// A lone ESC is the Esc key once this long has passed with no further byte.
constexpr int kEscapeWaitMs = 100;
// While the door writes without waiting for keys, the screen is still
// redrawn this often.
constexpr int kLiveRedrawMs = 50;
// A terminal that takes no output for this long loses the rest of a drawing
// (the next drawing is then complete).
constexpr int kWriteStallMs = 2000;

// How long the note on a terminal smaller than the screen stays up.
constexpr int kSizeNoteMs = 8000;
// The note's colours: bright white on red.
constexpr uint8_t kSizeNoteAttribute = 0x4F;

// PC colour numbers (blue 1, red 4) in ANSI order (red 1, blue 4).
constexpr char kAnsiColourDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Signals that end the process with a core dump: the terminal is put back
// before the default action (or the handler that was there) runs.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

// What the crash handler needs, kept where a signal handler may read it.
volatile sig_atomic_t rawTerminalFd = -1;
termios rawTerminalSaved{};
struct sigaction previousCrashActions[kCrashSignalCount];
TerminalView* activeView = nullptr;

// Milliseconds of a clock that never jumps.
long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Puts the terminal's modes back and ends the colours, then lets the
// signal take its course. Only async-signal-safe calls.
void RestoreTerminalOnCrash(int signalNumber) {
  int fd = rawTerminalFd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &rawTerminalSaved);
    static const char kReset[] = "\x1b[0m\r\n";
    ssize_t ignored = write(fd, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  for (int index = 0; index < kCrashSignalCount; ++index) {
    if (kCrashSignals[index] == signalNumber) sigaction(signalNumber, &previousCrashActions[index], nullptr);
  }
  raise(signalNumber);
}

// Installs the crash handlers and the exit hook, once per process.
void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = RestoreTerminalOnCrash;
  sigemptyset(&action.sa_mask);
  for (int index = 0; index < kCrashSignalCount; ++index) {
    sigaction(kCrashSignals[index], &action, &previousCrashActions[index]);
  }
  std::atexit(TerminalView::CloseActiveView);
}

// True when a cell shows nothing: a blank without a background colour.
bool CellShowsNothing(const ScreenCell& cell) {
  const bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
  return blank && (cell.attribute & 0x70) == 0;
}

// True when the process is in the terminal's foreground.
bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// True when the two descriptors' files are one: the same file, or the same
// character device.
bool SameFile(const struct stat& first, const struct stat& second) {
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
  return S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

// True when the descriptor is the controlling terminal of this process.
bool IsControllingTerminal(int fd) { return isatty(fd) && tcgetsid(fd) != -1; }

// How a write ended: all written, part dropped after a stall, or the
// terminal gone away.
enum class WriteOutcome { kWritten, kStalled, kGone };

// Writes all bytes, waiting a bounded time whenever the descriptor is full.
WriteOutcome WriteAll(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = write(fd, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      int ready = poll(&wait, 1, kWriteStallMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return WriteOutcome::kStalled;
      if (ready > 0 && (wait.revents & POLLOUT) != 0) continue;
    }
    return WriteOutcome::kGone;
  }
  return WriteOutcome::kWritten;
}

// Appends a number in decimal, as control sequences carry them.
void AppendNumber(std::string& out, int number) { out += std::to_string(number); }

// The terminal that the setting DOOR_CONSOLE asks for, or -1 for none.
int OpenSysopTerminal() {
  const char* setting = std::getenv("DOOR_CONSOLE");
  std::string_view mode = setting != nullptr ? setting : "";
  if (mode == "none") return -1;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (mode == "tty") {
    if (fd < 0) {
      std::string message = "DOOR_CONSOLE=tty: cannot open the terminal /dev/tty (";
      message += std::strerror(errno);
      message += "); the local screen is kept in memory only\n";
      WriteAll(STDERR_FILENO, message);
    }
    return fd;
  }
  // A process in the background would be stopped by its first key read.
  if (fd >= 0 && tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string ConsoleSettingProblem() {
  const char* setting = std::getenv("DOOR_CONSOLE");
  const std::string_view mode = setting != nullptr ? setting : "";
  if (mode.empty() || mode == "none" || mode == "tty") return "";
  return "The setting DOOR_CONSOLE=" + std::string(mode) + " is neither none nor tty.";
}

TerminalView::TerminalView(int terminalFd) {
  if (terminalFd < 0) return;
  termios probe{};
  if (tcgetattr(terminalFd, &probe) != 0) {
    close(terminalFd);
    return;
  }
  fcntl(terminalFd, F_SETFL, fcntl(terminalFd, F_GETFL) | O_NONBLOCK);
  fcntl(terminalFd, F_SETFD, FD_CLOEXEC);
  fd_ = terminalFd;
  inputSlot_ = AddInputSource(InputSource{fd_, &TerminalView::HasBufferedKey, this});
}

TerminalView::~TerminalView() {
  RestoreTerminal();
  ReleaseTerminal();
}

void TerminalView::CloseActiveView() {
  if (activeView != nullptr) activeView->Close(activeView->shown_);
}

bool TerminalView::HasBufferedKey(void* view) {
  return static_cast<TerminalView*>(view)->decoder_.HasKey();
}

bool TerminalView::KeyReady(int waitMs) {
  FlushPlainText();
  if (decoder_.HasKey()) return true;
  if (fd_ < 0 || suspended_) {
    // A terminal given back by a stop is not read: its keys are the shell's.
    WaitForInput(waitMs);
    return false;
  }
  ReadTerminal();
  if (decoder_.HasKey()) return true;
  int waitFor = waitMs;
  if (decoder_.Incomplete()) {
    long long escapeLeft = kEscapeWaitMs - (MonotonicMs() - lastInputMs_);
    waitFor = static_cast<int>(std::clamp<long long>(escapeLeft, 0, waitMs));
  }
  WaitForInput(waitFor);
  ReadTerminal();
  if (decoder_.Incomplete() && MonotonicMs() - lastInputMs_ >= kEscapeWaitMs) decoder_.Flush();
  return decoder_.HasKey();
}

uint8_t TerminalView::NextKeyByte() { return decoder_.HasKey() ? decoder_.NextKey() : 0; }

void TerminalView::Sleep(int milliseconds) {
  FlushPlainText();
  // The caller's queued output keeps leaving during the pause.
  IdleSleep(milliseconds);
}

void TerminalView::Bell() {
  if (fd_ < 0 || suspended_) return;
  FlushPlainText();
  WriteToTerminal("\a");
}

void TerminalView::ScreenChanged(const Screen& screen) {
  if (viewing_ && MonotonicMs() - lastDrawMs_ >= kLiveRedrawMs) Present(screen);
}

void TerminalView::Present(const Screen& screen) {
  TakeSignals(screen);
  // A shell's fg of a job that runs in the background sends no signal: the
  // view looks whether the terminal is the process's again.
  if (suspended_ && fd_ >= 0 && InForeground(fd_)) Resume(screen);
  if (!viewing_) {
    FlushPlainText();
    return;
  }
  Draw(screen);
}

void TerminalView::PlainText(uint8_t character) {
  plainFilter_.Put(character, plainOut_);
  if (!holdPlain_ && !plainOut_.empty() && plainOut_.back() == '\n') FlushPlainText();
}

void TerminalView::ReleasePlainText() {
  holdPlain_ = false;
  FlushPlainText();
}

void TerminalView::Close(const Screen& screen) {
  if (closed_) return;
  closed_ = true;
  if (viewing_) {
    // The last picture without the note, left as it stands, the cursor
    // below it.
    noteUntilMs_ = 0;
    Draw(screen);
    LeaveScreen();
  } else if (!suspended_) {
    plainFilter_.FinishLine(plainOut_);
    FlushPlainText();
  }
  RestoreTerminal();
  ReleaseTerminal();
}

void TerminalView::StartView(const Screen& screen) {
  holdPlain_ = false;
  if (fd_ < 0 && !closed_) FlushPlainText();
  if (fd_ < 0 || viewing_ || closed_) return;
  plainFilter_.FinishLine(plainOut_);
  FlushPlainText();
  EnterRawMode();
  if (!viewing_) return;
  const int wakeFd = WatchTerminalSignals();
  if (wakeSlot_ < 0 && wakeFd >= 0) wakeSlot_ = AddInputSource(InputSource{wakeFd, nullptr, nullptr});
  ReadSize();
  LayOut(Placement::kBelowCursor);
  if (fd_ < 0) return;
  Draw(screen);
}

void TerminalView::LinkUses(int fd) {
  struct stat link {};
  if (fstat(fd, &link) != 0) return;
  struct stat standardError {};
  // The link may be two descriptors (input and output); either may be it.
  if (fstat(STDERR_FILENO, &standardError) == 0 && SameFile(link, standardError)) stderrIsLink_ = true;
  if (fd_ < 0) return;
  struct stat terminal {};
  bool sameDevice = fstat(fd_, &terminal) == 0 && S_ISCHR(link.st_mode) && SameFile(link, terminal);
  // The controlling terminal opened as /dev/tty has that node's numbers,
  // not its own, so it is recognised as the controlling terminal instead.
  bool bothControlling = IsControllingTerminal(fd_) && IsControllingTerminal(fd);
  if (!sameDevice && !bothControlling) {
    ReleasePlainText();
    return;
  }
  // The caller is on this terminal: it is theirs, and the view steps back.
  // The start-up lines held for it are not the caller's to read.
  plainOut_.clear();
  holdPlain_ = false;
  RestoreTerminal();
  ReleaseTerminal();
}

void TerminalView::TakeSignals(const Screen& screen) {
  if (wakeSlot_ < 0) return;
  const TerminalSignals taken = TakeTerminalSignals();
  if (!taken.Any() || fd_ < 0) return;
  if (taken.stop) Suspend(screen);
  if (taken.resume) Resume(screen);
  if (taken.resize && viewing_) {
    ReadSize();
    LayOut(Placement::kTopOfTerminal);
  }
}

void TerminalView::Suspend(const Screen& screen) {
  if (!viewing_) return;
  noteUntilMs_ = 0;
  Draw(screen);
  LeaveScreen();
  RestoreTerminal();
  if (fd_ < 0) return;
  suspended_ = true;
  // The shell reads the terminal now; its keys must not wake the door.
  if (inputSlot_ >= 0) RemoveInputSource(inputSlot_);
  inputSlot_ = -1;
  StopAsTerminalStop();
  Resume(screen);
}

void TerminalView::Resume(const Screen& screen) {
  if (fd_ < 0 || closed_) return;
  // Continued in the background: the terminal is taken once the process
  // is in its foreground again.
  if (!InForeground(fd_)) return;
  Placement placement = Placement::kBelowCursor;
  if (suspended_) {
    EnterRawMode();
    if (!viewing_) return;
    suspended_ = false;
    if (inputSlot_ < 0) inputSlot_ = AddInputSource(InputSource{fd_, &TerminalView::HasBufferedKey, this});
  } else if (viewing_) {
    // Stopped by a signal the view does not see (SIGSTOP): the shell may
    // have set its own modes and written over the picture meanwhile, from
    // wherever the door's cursor was.
    ApplyRawMode();
    placement = Placement::kTopOfTerminal;
  } else {
    return;
  }
  ReadSize();
  LayOut(placement);
  if (fd_ >= 0) Draw(screen);
}

void TerminalView::ReadSize() {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminalRows_ = size.ws_row;
    terminalColumns_ = size.ws_col;
  } else {
    terminalRows_ = kScreenRows;
    terminalColumns_ = kScreenColumns;
  }
  rows_ = std::min(terminalRows_, kScreenRows);
  columns_ = std::min(terminalColumns_, kScreenColumns);
}

void TerminalView::LayOut(Placement placement) {
  std::string out;
  if (placement == Placement::kTopOfTerminal) {
    out = "\x1b[H\x1b[J";
  } else {
    // Room for the view below the cursor.
    for (int line = 1; line < rows_; ++line) out += "\r\n";
    if (rows_ > 1) out += "\x1b[" + std::to_string(rows_ - 1) + "A";
  }
  out += "\r\x1b[0m\x1b" "7";
  WriteToTerminal(out);
  redrawAll_ = true;
  const bool smaller = terminalRows_ < kScreenRows || terminalColumns_ < kScreenColumns;
  noteUntilMs_ = smaller ? MonotonicMs() + kSizeNoteMs : 0;
  noteShown_ = false;
}

void TerminalView::Draw(const Screen& screen) {
  lastDrawMs_ = MonotonicMs();
  DrawChangedCells(screen);
  if (!draw_.empty()) WriteToTerminal(draw_);
}

void TerminalView::LeaveScreen() {
  int lastUsed = 0;
  for (int row = rows_; row >= 1 && lastUsed == 0; --row) {
    const int screenRow = ScreenRowOf(row);
    for (int column = 1; column <= columns_; ++column) {
      if (!CellShowsNothing(shown_.cells[(screenRow - 1) * kScreenColumns + (column - 1)])) {
        lastUsed = row;
        break;
      }
    }
  }
  // ESC 8 brings back the colours saved with the corner; plain ones follow.
  std::string out = "\x1b" "8\x1b[0m";
  if (lastUsed > 1) out += "\x1b[" + std::to_string(lastUsed - 1) + "B";
  // A line end from the last row in use: it scrolls only when that row is
  // the terminal's last.
  out += lastUsed > 0 ? "\r\n" : "\r";
  WriteToTerminal(out);
}

void TerminalView::ReadTerminal() {
  uint8_t bytes[256];
  while (fd_ >= 0) {
    ssize_t got = read(fd_, bytes, sizeof bytes);
    if (got > 0) {
      for (ssize_t index = 0; index < got; ++index) decoder_.Feed(bytes[index]);
      lastInputMs_ = MonotonicMs();
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got == 0) {
      // End of file is a typed Ctrl-D on a terminal in line mode; only a
      // hang-up makes it last.
      pollfd state{fd_, POLLIN, 0};
      if (poll(&state, 1, 0) <= 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    }
    TerminalGone();
  }
}

void TerminalView::FlushPlainText() {
  if (plainOut_.empty()) return;
  if (fd_ >= 0) {
    // Plain lines while the screen is shown would only break the picture.
    if (!viewing_ && !suspended_) WriteToTerminal(plainOut_);
  } else if (!stderrIsLink_) {
    WriteAll(STDERR_FILENO, plainOut_);
  }
  plainOut_.clear();
}

void TerminalView::WriteToTerminal(const std::string& bytes) {
  if (fd_ < 0) return;
  switch (WriteAll(fd_, bytes)) {
    case WriteOutcome::kWritten: break;
    case WriteOutcome::kStalled: redrawAll_ = true; break;
    case WriteOutcome::kGone: TerminalGone(); break;
  }
}

void TerminalView::EnterRawMode() {
  if (tcgetattr(fd_, &saved_) != 0) return;
  InstallTerminalGuards();
  rawTerminalSaved = saved_;
  rawTerminalFd = fd_;
  viewing_ = true;
  activeView = this;
  ApplyRawMode();
}

void TerminalView::ApplyRawMode() {
  termios raw = saved_;
  // Keys one by one, unechoed; Ctrl-C, Ctrl-S and Ctrl-Q are keys, and CR
  // stays CR as a PC keyboard sends it. Output processing is left alone:
  // the view writes its own CR and LF.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    viewing_ = false;
    rawTerminalFd = -1;
    if (activeView == this) activeView = nullptr;
  }
}

void TerminalView::RestoreTerminal() {
  if (!viewing_) return;
  viewing_ = false;
  rawTerminalFd = -1;
  if (activeView == this) activeView = nullptr;
  if (fd_ >= 0) tcsetattr(fd_, TCSANOW, &saved_);
}

void TerminalView::ReleaseTerminal() {
  if (inputSlot_ >= 0) RemoveInputSource(inputSlot_);
  inputSlot_ = -1;
  if (wakeSlot_ >= 0) {
    RemoveInputSource(wakeSlot_);
    UnwatchTerminalSignals();
  }
  wakeSlot_ = -1;
  suspended_ = false;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TerminalView::TerminalGone() {
  // A terminal that went away cannot be restored; it is only let go.
  RestoreTerminal();
  ReleaseTerminal();
}

int TerminalView::ScreenRowOf(int terminalRow) const {
  if (rows_ >= kScreenRows) return terminalRow;
  if (terminalRow == rows_) return kScreenRows;
  return firstAbove_ + terminalRow - 1;
}

int TerminalView::TerminalRowOf(int screenRow) const {
  if (rows_ >= kScreenRows) return screenRow;
  if (screenRow == kScreenRows || rows_ == 1) return rows_;
  return std::clamp(screenRow - firstAbove_ + 1, 1, rows_ - 1);
}

int TerminalView::FirstRowAbove() const {
  if (rows_ >= kScreenRows) return 1;
  // The rows above the status line end at the window's bottom row, or at
  // row 24 when the window takes in the status row too.
  const int lastAbove = std::min(WindowBottom(), kScreenRows - 1);
  return std::max(1, lastAbove - (rows_ - 1) + 1);
}

std::string TerminalView::SizeNote() const {
  std::string note = " " + std::to_string(terminalColumns_) + "x" + std::to_string(terminalRows_) +
                     " terminal, 80x25 screen:";
  const char* separator = " ";
  if (rows_ < kScreenRows) {
    note += separator;
    note += "status line on the last row";
    separator = ", ";
  }
  if (rows_ < kScreenRows && firstAbove_ > 1) {
    note += separator;
    note += firstAbove_ == 2 ? "row 1" : "rows 1-" + std::to_string(firstAbove_ - 1);
    note += " out of view";
  }
  if (columns_ < kScreenColumns) {
    note += separator;
    note += "columns " + std::to_string(columns_ + 1) + "-80 out of view";
  }
  note += ' ';
  note.resize(static_cast<size_t>(columns_), ' ');
  return note;
}

void TerminalView::DrawChangedCells(const Screen& screen) {
  draw_.clear();
  const int firstAbove = FirstRowAbove();
  if (firstAbove != firstAbove_) {
    firstAbove_ = firstAbove;
    redrawAll_ = true;
  }
  const bool noteDue = noteUntilMs_ != 0 && MonotonicMs() < noteUntilMs_;
  if (!noteDue) noteUntilMs_ = 0;

  const int cursorRow = TerminalRowOf(screen.cursorRow);
  const int cursorColumn = std::min(screen.cursorColumn, columns_);
  // The size note's row, 0 while it has none: the row it stands on while
  // that stays free, else the top-most free row. Its cells take the place
  // of the screen's there, and shown_ keeps them as what the terminal
  // shows: where the note moves or goes, the row differs from the screen
  // and is drawn again.
  const std::string note = noteDue ? SizeNote() : std::string();
  int noteRow = 0;
  if (noteDue) {
    auto rowIsFree = [&](int row) {
      if (row == cursorRow) return false;
      const ScreenCell* cells = &screen.cells[(ScreenRowOf(row) - 1) * kScreenColumns];
      return std::all_of(cells, cells + columns_, CellShowsNothing);
    };
    auto rowHoldsNote = [&](int row) {
      const ScreenCell* cells = &shown_.cells[(ScreenRowOf(row) - 1) * kScreenColumns];
      for (int column = 1; column <= columns_; ++column) {
        const ScreenCell& cell = cells[column - 1];
        if (cell.character != static_cast<uint8_t>(note[column - 1]) || cell.attribute != kSizeNoteAttribute) {
          return false;
        }
      }
      return true;
    };
    for (int row = 1; noteShown_ && !redrawAll_ && noteRow == 0 && row <= rows_; ++row) {
      if (rowHoldsNote(row) && rowIsFree(row)) noteRow = row;
    }
    for (int row = 1; noteRow == 0 && row <= rows_; ++row) {
      if (rowIsFree(row)) noteRow = row;
    }
  }
  noteShown_ = noteRow != 0;

  // ESC 8 also brings back the colours saved with the corner.
  draw_ = "\x1b" "8";
  drawRow_ = 1;
  drawColumn_ = 1;
  drawAttribute_ = -1;
  bool drawn = false;
  for (int row = 1; row <= rows_; ++row) {
    const int screenRow = ScreenRowOf(row);
    for (int column = 1; column <= columns_; ++column) {
      int index = (screenRow - 1) * kScreenColumns + (column - 1);
      const ScreenCell cell = row == noteRow ? ScreenCell{static_cast<uint8_t>(note[column - 1]), kSizeNoteAttribute}
                                             : screen.cells[index];
      ScreenCell& old = shown_.cells[index];
      if (!redrawAll_ && cell.character == old.character && cell.attribute == old.attribute) continue;
      MoveTo(row, column);
      SelectAttribute(cell.attribute);
      AppendCp437Glyph(draw_, cell.character);
      old = cell;
      drawn = true;
      // The screen's symbols for 1-31 and 127 are drawn one or two columns
      // wide depending on the terminal's fonts, and the last column leaves
      // the cursor waiting to wrap: either way the next cell is placed anew.
      bool widthUncertain = (cell.character >= 1 && cell.character < 0x20) || cell.character == 0x7F;
      drawColumn_ = widthUncertain || column == columns_ ? 0 : column + 1;
    }
  }
  redrawAll_ = false;
  if (!drawn && cursorRow == shownCursorRow_ && cursorColumn == shownCursorColumn_) {
    draw_.clear();
    return;
  }
  shownCursorRow_ = cursorRow;
  shownCursorColumn_ = cursorColumn;
  MoveTo(cursorRow, cursorColumn);
}

void TerminalView::MoveTo(int row, int column) {
  if (row != drawRow_) {
    draw_ += "\x1b[";
    AppendNumber(draw_, row < drawRow_ ? drawRow_ - row : row - drawRow_);
    draw_ += row < drawRow_ ? 'A' : 'B';
    drawRow_ = row;
  }
  if (column != drawColumn_) {
    draw_ += "\x1b[";
    AppendNumber(draw_, column);
    draw_ += 'G';
    drawColumn_ = column;
  }
}

void TerminalView::SelectAttribute(uint8_t attribute) {
  if (attribute == drawAttribute_) return;
  drawAttribute_ = attribute;
  // Bright foregrounds as 90-97 (not bold, which some terminals draw as a
  // heavier font in the dark colour); blink as SGR 5.
  draw_ += "\x1b[0;";
  draw_ += (attribute & 0x08) != 0 ? '9' : '3';
  draw_ += kAnsiColourDigit[attribute & 0x07];
  draw_ += ";4";
  draw_ += kAnsiColourDigit[(attribute >> 4) & 0x07];
  if ((attribute & 0x80) != 0) draw_ += ";5";
  draw_ += 'm';
}

ConsoleDevice& SystemConsoleDevice() {
  // Made once and never destroyed, so that the exit hook can still use it.
  static TerminalView* view = new TerminalView(OpenSysopTerminal());
  return *view;
}

}  // namespace platform
