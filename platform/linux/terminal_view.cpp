// The sysop's terminal as the console device: its keys, the plain lines
// before the view, and the view's life on the terminal.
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
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/input_wait.h"
#include "platform/linux/terminal_mode.h"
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

// The view that holds the terminal in raw mode: the exit hook closes it.
TerminalView* activeView = nullptr;

// Milliseconds of a clock that never jumps.
long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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
  if (activeView != nullptr) activeView->Close(activeView->picture_.shown);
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
    picture_.noteUntilMs = 0;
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
  ReadTerminalSize(fd_, layout_);
  LayOut(ViewPlacement::kBelowCursor);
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
    ReadTerminalSize(fd_, layout_);
    LayOut(ViewPlacement::kTopOfTerminal);
  }
}

void TerminalView::Suspend(const Screen& screen) {
  if (!viewing_) return;
  picture_.noteUntilMs = 0;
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
  ViewPlacement placement = ViewPlacement::kBelowCursor;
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
    placement = ViewPlacement::kTopOfTerminal;
  } else {
    return;
  }
  ReadTerminalSize(fd_, layout_);
  LayOut(placement);
  if (fd_ >= 0) Draw(screen);
}

void TerminalView::LayOut(ViewPlacement placement) {
  WriteToTerminal(LayOutBytes(placement, layout_));
  picture_.redrawAll = true;
  picture_.noteUntilMs = SizeNoteUntil(layout_, MonotonicMs());
  picture_.noteShown = false;
}

void TerminalView::Draw(const Screen& screen) {
  lastDrawMs_ = MonotonicMs();
  DrawChangedCells(screen, lastDrawMs_, layout_, picture_, draw_);
  if (!draw_.empty()) WriteToTerminal(draw_);
}

void TerminalView::LeaveScreen() { WriteToTerminal(LeaveViewBytes(layout_, picture_)); }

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
    case WriteOutcome::kStalled: picture_.redrawAll = true; break;
    case WriteOutcome::kGone: TerminalGone(); break;
  }
}

void TerminalView::EnterRawMode() {
  if (!TakeRawMode(fd_, saved_, &TerminalView::CloseActiveView)) return;
  viewing_ = true;
  activeView = this;
}

void TerminalView::ApplyRawMode() {
  if (SetRawMode(fd_, saved_)) return;
  viewing_ = false;
  if (activeView == this) activeView = nullptr;
}

void TerminalView::RestoreTerminal() {
  if (!viewing_) return;
  viewing_ = false;
  if (activeView == this) activeView = nullptr;
  GiveBackModes(fd_, saved_);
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

ConsoleDevice& SystemConsoleDevice() {
  // Made once and never destroyed, so that the exit hook can still use it.
  static TerminalView* view = new TerminalView(OpenSysopTerminal());
  return *view;
}

}  // namespace platform
