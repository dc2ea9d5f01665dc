// The built door run as a BBS runs it, in a process of its own: with a
// remote caller on a socket pair as standard input and output (the way a
// Linux BBS hands a caller to a native door), at the sysop's terminal, a
// pseudo-terminal that the test types into and reads, or on descriptors the
// test made itself (a TCP connection, a serial line, a terminal of its own).
// Every wait on the door is bounded; a door still running at a bound is
// killed, so a stuck door fails its test instead of hanging the run.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/terminal_screen.h"

namespace doortest {

// How to start the door.
struct DoorLaunch {
  std::string binary;                    // the door program
  std::string directory;                 // its current directory
  std::vector<std::string> arguments;    // after the program's name
  // "NAME=value" settings on top of the test's own environment, from which
  // DOOR_CONSOLE, FOSSIL_COMn and DOS_DRIVE_x are taken out first; a later
  // setting replaces an earlier one of the same name.
  std::vector<std::string> environment;
};

// Where the started door's descriptors come from; -1 leaves one as the
// test's own. Every other descriptor of the test is closed in the door.
struct DoorDescriptors {
  int input = -1;
  int output = -1;
  int error = -1;
  // Becomes the door's descriptor 3, as a host passes a caller's socket.
  int passed = -1;
  // A terminal side that becomes the door's controlling terminal and its
  // standard input, output and error, in a session of its own.
  int terminal = -1;
  // Without a terminal: true, a session of its own (no controlling
  // terminal at all); false, only a process group of its own, so that a
  // stop signal meant for the test runner does not reach the door.
  bool ownSession = true;
  // A standard descriptor (0 to 2) that the door starts without, as a host
  // may start it.
  int closed = -1;
  // A SystemLogSocket's path: the door runs in a mount namespace of its own
  // in which that socket is /dev/log.
  std::string systemLog;
};

// Bounds of the waits, generous because the test machine may be busy; they
// only matter to a door that hangs.
constexpr int kPromptBoundMs = 20000;
constexpr int kEndBoundMs = 30000;

// What Finish answers for a process that did not end by itself with a code.
constexpr int kKilledAtBound = -2;
constexpr int kEndedBySignal = -1;

// A child process, killed with its process group when still running as
// this ends. It starts as a program started by a BBS does: every signal
// handled the default way and none blocked, whatever the test set up.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program with the environment described at DoorLaunch, the
  // defaults first and the launch's settings after them.
  bool Start(const DoorLaunch& launch, const DoorDescriptors& descriptors,
             const std::vector<std::string>& defaults = {});
  // Takes a child started elsewhere (forkpty).
  void Adopt(pid_t pid);
  // The process id while it runs; -1 once it has ended.
  pid_t Pid() const { return ended_ ? -1 : pid_; }
  bool Ended() const { return ended_; }
  // Collects the end when it has come, without waiting; true then.
  bool Reap();
  // Waits up to the bound for the end; the exit code (0 to 255),
  // kEndedBySignal (see EndSignal), or kKilledAtBound.
  int Finish(int boundMs = kEndBoundMs);
  // The signal that ended the process, or 0.
  int EndSignal() const { return signal_; }
  // "exit code 0", "killed by signal 13", "ended at the bound", ...
  std::string EndText() const;
  void Signal(int number) const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = kKilledAtBound;
  int signal_ = 0;
};

// A remote caller: the door's standard input and output are one end of a
// socket pair, its standard error a pipe; DOOR_CONSOLE=none unless the
// launch sets it. What the door sends is read all along, so the door never
// stalls on a full link unless a test stops reading on purpose.
class DoorOnLink {
 public:
  DoorOnLink() = default;
  ~DoorOnLink();
  DoorOnLink(const DoorOnLink&) = delete;
  DoorOnLink& operator=(const DoorOnLink&) = delete;

  bool Start(const DoorLaunch& launch);
  // Before Start: the door runs in a mount namespace of its own in which the
  // socket at this path (a SystemLogSocket's) is /dev/log.
  void UseSystemLog(const std::string& socketPath) { systemLog_ = socketPath; }
  // Before Start: the caller is on a serial line instead, a pseudo-terminal
  // whose other side the door opens as COM1 (FOSSIL_COM1=serial:<name>);
  // the door's standard input and output are then /dev/null.
  void UseSerialLine() { serial_ = true; }
  // Before Start: the door starts with this standard descriptor closed.
  void StartWithout(int standardFd) { closed_ = standardFd; }
  // Reads what the door sends until the text arrives after everything an
  // earlier wait found; false when the door ends or the bound passes first.
  bool WaitFor(std::string_view text, int boundMs = kPromptBoundMs);
  // Reads until the text arrives at or after byte `from` of all the door
  // sent, leaving the place of the waits above alone.
  bool WaitForAfter(std::string_view text, size_t from, int boundMs = kPromptBoundMs);
  // Reads until the door has sent at least `count` bytes in all.
  bool WaitForBytes(size_t count, int boundMs = kPromptBoundMs);
  // Keeps reading for a while.
  void Idle(int milliseconds);
  // Waits until the door has its handlers for SIGHUP, SIGINT and SIGTERM
  // in place (the kernel's record of the process says so); before that a
  // signal would end it as any program that has none.
  bool WaitForStopHandlers(int boundMs = kPromptBoundMs);
  // Sends keys as the caller types them.
  bool Send(std::string_view keys);
  // The caller hangs up: the caller's end of the link is closed.
  void HangUp();
  void Signal(int number) const { process_.Signal(number); }
  // The names of the files the door has open below the folder (lock files
  // left out), separated by blanks.
  std::string OpenFileNames(const std::string& folder) const;
  // Collects the rest of the output and the door's exit code (0 to 255),
  // kEndedBySignal, or kKilledAtBound.
  int Finish(int boundMs = kEndBoundMs);

  pid_t Pid() const { return process_.Pid(); }
  const ChildProcess& Process() const { return process_; }
  // Every byte the caller received, and what the door wrote to standard
  // error (the local-only messages of a headless console).
  const std::string& Received() const { return received_; }
  const std::string& Errors() const { return errors_; }
  // The part of Received after the last text WaitFor found.
  std::string ReceivedSinceLastWait() const { return received_.substr(seen_); }

 private:
  // One round of reading whatever arrives within waitMs; false when
  // nothing more can come.
  bool Pump(int waitMs);

  std::string systemLog_;
  bool serial_ = false;
  int closed_ = -1;
  ChildProcess process_;
  int caller_ = -1;
  int line_ = -1;  // the door's side of a serial line, kept open while it runs
  int errorPipe_ = -1;
  std::string received_;
  std::string errors_;
  size_t seen_ = 0;
};

// A local caller: the door runs on a pseudo-terminal of 25 rows of 80
// columns as its controlling terminal, which the test reads as a terminal
// would show it.
class DoorOnTerminal {
 public:
  DoorOnTerminal() = default;
  ~DoorOnTerminal();
  DoorOnTerminal(const DoorOnTerminal&) = delete;
  DoorOnTerminal& operator=(const DoorOnTerminal&) = delete;

  bool Start(const DoorLaunch& launch);
  // Reads the terminal until a row of its screen holds the text; false when
  // the door ends or the bound passes first.
  bool WaitForScreen(std::string_view text, int boundMs = kPromptBoundMs);
  // Types keys on the sysop's keyboard.
  bool Type(std::string_view keys);
  // As DoorOnLink::Finish.
  int Finish(int boundMs = kEndBoundMs);

  const TerminalScreen& Screen() const { return screen_; }
  // Every byte the terminal received.
  const std::string& Output() const { return output_; }

 private:
  bool Pump(int waitMs);

  ChildProcess process_;
  int master_ = -1;
  std::string output_;
  TerminalScreen screen_{25, 80};
};

// Writes all bytes; false when the other side is gone.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace doortest
