// The built door run as a BBS runs it, in a process of its own: either with
// a remote caller on a socket pair as standard input and output (the way a
// Linux BBS hands a caller to a native door), or at the sysop's terminal, a
// pseudo-terminal that the test types into and reads. Every wait on the door
// is bounded; a door still running at a bound is killed, so a stuck door
// fails its test instead of hanging the run.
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
  // DOOR_CONSOLE, FOSSIL_COMn and DOS_DRIVE_x are taken out first.
  std::vector<std::string> environment;
};

// Bounds of the waits, generous because the test machine may be busy; they
// only matter to a door that hangs.
constexpr int kPromptBoundMs = 20000;
constexpr int kEndBoundMs = 30000;

// What Finish answers for a door that did not end by itself with a code.
constexpr int kKilledAtBound = -2;
constexpr int kEndedBySignal = -1;

// A remote caller: the door's standard input and output are one end of a
// socket pair, its standard error a pipe; DOOR_CONSOLE=none unless the
// launch sets it.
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
  // Reads what the door sends until the text arrives after everything an
  // earlier wait found; false when the door ends or the bound passes first.
  bool WaitFor(std::string_view text, int boundMs = kPromptBoundMs);
  // Sends keys as the caller types them.
  bool Send(std::string_view keys);
  // The caller hangs up: the caller's end of the link is closed.
  void HangUp();
  // Collects the rest of the output and the door's exit code (0 to 255),
  // kEndedBySignal, or kKilledAtBound.
  int Finish(int boundMs = kEndBoundMs);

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
  pid_t pid_ = -1;
  int caller_ = -1;
  int errorPipe_ = -1;
  std::string received_;
  std::string errors_;
  size_t seen_ = 0;
  int exitCode_ = kKilledAtBound;
  bool ended_ = false;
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

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  TerminalScreen screen_{25, 80};
  int exitCode_ = kKilledAtBound;
  bool ended_ = false;
};

}  // namespace doortest
