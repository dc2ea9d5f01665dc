// The door program itself on a test BBS, with the caller at the other end
// of a socket pair: the door's COM1 is its standard input and output
// (FOSSIL_COM1=stdio) and its console is headless, so local-only messages
// such as the lost carrier notice arrive on its standard error, which is
// kept here too.
//
// Every wait is bounded; what the door sends is read all along, so the door
// never stalls on a full link unless a test stops reading on purpose.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_bbs.h"

namespace reliability {

class DoorProcess {
 public:
  DoorProcess() = default;
  ~DoorProcess();  // kills a door still running
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Starts the door on the BBS, with `extra` ("NAME=value") added to its
  // environment; false when it could not be started.
  bool Start(const TestBbs& bbs, const std::vector<std::string>& extra = {});
  // Reads until the door has sent `text` at or after byte `from` of what it
  // sent (true), the link ends or the bound passes.
  bool WaitFor(std::string_view text, int boundMs, size_t from = 0);
  // Reads until the door has sent at least `count` bytes in all.
  bool WaitForBytes(size_t count, int boundMs);
  // Keeps reading for a while.
  void Idle(int milliseconds);
  // Waits until the door has its handlers for SIGHUP, SIGINT and SIGTERM
  // in place (the kernel's record of the process says so); before that a
  // signal would end it as any program that has none.
  bool WaitForStopHandlers(int boundMs);
  // Keys from the caller.
  void Send(std::string_view keys);
  // The caller hangs up: the caller's end of the link is closed.
  void HangUp();
  void Signal(int number);
  // The names of the files the door has open that lie in its BBS (lock
  // files left out), separated by blanks.
  std::string OpenFileNames() const;
  // Waits for the door to end, reading meanwhile; false when the bound
  // passed, and the door is then killed.
  bool WaitForEnd(int boundMs);

  const std::string& received() const { return received_; }
  const std::string& errors() const { return errors_; }
  bool exited() const { return exited_; }
  int exitCode() const { return exitCode_; }
  int signal() const { return signal_; }
  // "exit code 0", "killed by signal 13", ...
  std::string EndText() const;

 private:
  // Reads whatever is ready on the link and standard error, waiting up to
  // waitMs for something; false once both have ended.
  bool Pump(int waitMs);
  // Collects the door's end when it has come; true then.
  bool Reap(bool block);

  pid_t pid_ = -1;
  std::string driveC_;  // the BBS's folder
  int link_ = -1;
  int errorPipe_ = -1;
  std::string received_;
  std::string errors_;
  bool ended_ = false;
  bool exited_ = false;
  int exitCode_ = -1;
  int signal_ = 0;
};

}  // namespace reliability
