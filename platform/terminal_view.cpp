// Drawing the in-memory screen on the sysop's terminal and reading its keys.
//
// Output follows ECMA-48 as xterm-compatible terminals and the Linux console
// read it, using only: ESC 7 and ESC 8 (save and restore the cursor), CUU,
// CUD and CHA (ESC [ n A, B, G) and SGR (ESC [ ... m). The screen takes 25
// lines of the normal screen from where the cursor stood, made by writing
// line ends, so earlier output scrolls up into the terminal's history; the
// top left corner is saved with ESC 7 and every drawing starts from it.
// Moves never scroll, so the saved corner stays right while the door runs.
// A terminal smaller than 80x25 shows the top left part of the screen.
#include "platform/terminal_view.h"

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

#include "platform/input_wait.h"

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
  if (fd_ < 0) {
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
  if (fd_ < 0) return;
  FlushPlainText();
  WriteToTerminal("\a");
}

void TerminalView::ScreenChanged(const Screen& screen) {
  if (viewing_ && MonotonicMs() - lastDrawMs_ >= kLiveRedrawMs) Present(screen);
}

void TerminalView::Present(const Screen& screen) {
  if (!viewing_) {
    FlushPlainText();
    return;
  }
  lastDrawMs_ = MonotonicMs();
  DrawChangedCells(screen);
  if (draw_.empty()) return;
  WriteToTerminal(draw_);
}

void TerminalView::PlainText(uint8_t character) {
  plainFilter_.Put(character, plainOut_);
  if (!plainOut_.empty() && plainOut_.back() == '\n') FlushPlainText();
}

void TerminalView::Close(const Screen& screen) {
  if (closed_) return;
  closed_ = true;
  if (viewing_) {
    // The last picture, then the cursor below it at the start of a fresh
    // line, in plain colours.
    Present(screen);
    std::string out = "\x1b[0m\x1b" "8";
    if (rows_ > 1) out += "\x1b[" + std::to_string(rows_ - 1) + "B";
    out += "\r\n";
    WriteToTerminal(out);
  } else {
    plainFilter_.FinishLine(plainOut_);
    FlushPlainText();
  }
  RestoreTerminal();
  ReleaseTerminal();
}

void TerminalView::StartView(const Screen& screen) {
  if (fd_ < 0 || viewing_ || closed_) return;
  plainFilter_.FinishLine(plainOut_);
  FlushPlainText();
  EnterRawMode();
  if (!viewing_) return;
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = std::min<int>(size.ws_row, kScreenRows);
    columns_ = std::min<int>(size.ws_col, kScreenColumns);
  }
  // Room for the screen below the cursor, then its corner saved.
  std::string out;
  for (int line = 1; line < rows_; ++line) out += "\r\n";
  if (rows_ > 1) out += "\x1b[" + std::to_string(rows_ - 1) + "A";
  out += "\r\x1b[0m\x1b" "7";
  WriteToTerminal(out);
  if (fd_ < 0) return;
  redrawAll_ = true;
  Present(screen);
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
  if (!sameDevice && !bothControlling) return;
  // The caller is on this terminal: it is theirs, and the view steps back.
  plainOut_.clear();
  RestoreTerminal();
  ReleaseTerminal();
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
    if (!viewing_) WriteToTerminal(plainOut_);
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
  termios raw = saved_;
  // Keys one by one, unechoed; Ctrl-C, Ctrl-S and Ctrl-Q are keys, and CR
  // stays CR as a PC keyboard sends it. Output processing is left alone:
  // the view writes its own CR and LF.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  InstallTerminalGuards();
  rawTerminalSaved = saved_;
  rawTerminalFd = fd_;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    rawTerminalFd = -1;
    return;
  }
  viewing_ = true;
  activeView = this;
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
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TerminalView::TerminalGone() {
  // A terminal that went away cannot be restored; it is only let go.
  RestoreTerminal();
  ReleaseTerminal();
}

void TerminalView::DrawChangedCells(const Screen& screen) {
  draw_.clear();
  bool cursorMoved = screen.cursorColumn != shown_.cursorColumn || screen.cursorRow != shown_.cursorRow;
  bool anyChange = redrawAll_ || cursorMoved;
  for (int index = 0; index < kScreenColumns * kScreenRows && !anyChange; ++index) {
    anyChange = screen.cells[index].character != shown_.cells[index].character ||
                screen.cells[index].attribute != shown_.cells[index].attribute;
  }
  if (!anyChange) return;
  // ESC 8 also brings back the colours saved with the corner.
  draw_ = "\x1b" "8";
  drawRow_ = 1;
  drawColumn_ = 1;
  drawAttribute_ = -1;
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      int index = (row - 1) * kScreenColumns + (column - 1);
      const ScreenCell& cell = screen.cells[index];
      ScreenCell& old = shown_.cells[index];
      if (!redrawAll_ && cell.character == old.character && cell.attribute == old.attribute) continue;
      MoveTo(row, column);
      SelectAttribute(cell.attribute);
      AppendCp437Glyph(draw_, cell.character);
      old = cell;
      // The screen's symbols for 1-31 and 127 are drawn one or two columns
      // wide depending on the terminal's fonts, and the last column leaves
      // the cursor waiting to wrap: either way the next cell is placed anew.
      bool widthUncertain = (cell.character >= 1 && cell.character < 0x20) || cell.character == 0x7F;
      drawColumn_ = widthUncertain || column == columns_ ? 0 : column + 1;
    }
  }
  redrawAll_ = false;
  shown_.cursorColumn = screen.cursorColumn;
  shown_.cursorRow = screen.cursorRow;
  MoveTo(std::min(screen.cursorRow, rows_), std::min(screen.cursorColumn, columns_));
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
