// The in-process door session and the child runs.
#include "tests/support/standin_session.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "door/link.h"
#include "platform/console.h"
#include "platform/standins/console_for_tests.h"

namespace doortest {

namespace {

// Two bytes for each cell, the character and then its attribute. RunInChild checks a report's size
// against this, so the writer and the reader must change together.
constexpr int kCellBytes = platform::kScreenColumns * platform::kScreenRows * 2;
constexpr int kBodyReturned = 99;

// A write to a pipe may take only part of the data, so the rest is offered again. After an error
// other than an interruption the report stays short, and its size gives that away to the parent.
void WriteFully(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

// The monotonic clock keeps a deadline in place when the system's time is set.
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void RecordingConsole::Close(const platform::Screen& screen) {
  ScriptedConsole::Close(screen);
  if (reportFd < 0) return;
  // The caller's bytes with their length in front, then every cell.
  const uint32_t length = sent == nullptr ? 0 : static_cast<uint32_t>(sent->size());
  WriteFully(reportFd, &length, sizeof length);
  if (length > 0) WriteFully(reportFd, sent->data(), length);
  char cells[kCellBytes];
  for (int i = 0; i < platform::kScreenColumns * platform::kScreenRows; ++i) {
    cells[2 * i] = static_cast<char>(screen.cells[i].character);
    cells[2 * i + 1] = static_cast<char>(screen.cells[i].attribute);
  }
  WriteFully(reportFd, cells, sizeof cells);
  // A second Close adds nothing: more bytes would spoil the exact size the parent expects.
  reportFd = -1;
}

StandInSession::StandInSession(CallerKind caller, EmulationMode emulation) : caller_(caller) {
  platform::InstallConsoleDevice(&console);
  fossil.Install();
  clock.Install();
  multiplex.Install();
  systemLog.Install();
  platform::ResetConsole();
  InitDoorSession();
  StartLink(1, caller == CallerKind::Remote ? 19200 : 0, "A CALLER", "A CALLER", 3600, emulation, 25);
}

StandInSession::~StandInSession() { platform::InstallConsoleDevice(nullptr); }

void StandInSession::Type(std::string_view keys) {
  if (caller_ == CallerKind::Remote) {
    fossil.QueueInput(keys);
  } else {
    console.PushText(keys);
  }
}

// The offset taken_ counts from the start of transmitted, which must not be cut shorter than that
// between calls: substr throws when it starts past the end.
std::string StandInSession::TakeSent() {
  std::string sent = fossil.transmitted.substr(taken_);
  taken_ = fossil.transmitted.size();
  return sent;
}

std::string ChildEnd::Row(int row) const {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    text += static_cast<char>(cells[static_cast<size_t>((row - 1) * platform::kScreenColumns + column - 1)].character);
  }
  // A row of blanks only has no such position and becomes empty.
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The topmost match wins, and an empty text matches row 1.
int ChildEnd::RowOf(std::string_view text) const {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    if (Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

uint8_t ChildEnd::Attribute(int column, int row) const {
  return cells[static_cast<size_t>((row - 1) * platform::kScreenColumns + column - 1)].attribute;
}

ChildEnd RunInChild(CallerKind caller, EmulationMode emulation,
                    const std::function<void(StandInSession&)>& body, int boundMs) {
  ChildEnd end;
  int report[2];
  if (pipe(report) != 0) return end;
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    StandInSession session(caller, emulation);
    session.console.reportFd = report[1];
    session.console.sent = &session.fossil.transmitted;
    body(session);
    // Leaves without destructors or exit handlers, so the child doesn't run the test program's own
    // cleanup.
    _exit(kBodyReturned);
  }
  // While the parent held this end open, the read below would never meet the end of the pipe.
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return end;
  }
  // One deadline covers both the reading and the wait for the exit. Reading comes first, since a
  // child blocked on a full pipe could not end.
  const long long deadline = NowMs() + boundMs;
  std::string bytes;
  for (;;) {
    const long long left = deadline - NowMs();
    if (left <= 0) break;
    pollfd fd{report[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[8192];
    const ssize_t got = read(report[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  close(report[0]);
  int status = 0;
  // The pipe can close before the child has ended, so its exit is polled for. A killed child keeps
  // the code -2 and its report is dropped.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return end;
    }
    usleep(10000);
  }
  end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  uint32_t length = 0;
  if (bytes.size() >= sizeof length) {
    std::memcpy(&length, bytes.data(), sizeof length);
    // Only a whole report counts: with 5 bytes sent, that is 4 + 5 + kCellBytes.
    if (bytes.size() == sizeof length + length + kCellBytes) {
      end.consoleClosed = true;
      end.sent = bytes.substr(sizeof length, length);
      const char* cells = bytes.data() + sizeof length + length;
      for (size_t i = 0; i < end.cells.size(); ++i) {
        end.cells[i].character = static_cast<uint8_t>(cells[2 * i]);
        end.cells[i].attribute = static_cast<uint8_t>(cells[2 * i + 1]);
      }
    }
  }
  return end;
}

}  // namespace doortest
