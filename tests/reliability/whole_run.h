// One whole run of the door, start to end as the program makes it, in a
// forked child with the platform's stand-ins in place: the file service
// that counts every call and fails the one it is told to, a scripted
// caller on COM1, a scripted console whose waits take no time, a clock
// that stands at 10 March 2024 12:00, and the Linux multiplex answers.
//
// The child ends the way the program ends (its exit handlers, then the
// process end); just before it does, a handler registered ahead of the
// door's own sends the parent what the caller received and the log of
// file calls. Nothing here can hang: the child has an alarm, and the
// parent kills it when it has not ended within a bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/standins/standin_files.h"

namespace reliability {

// The stand-in clock's date for every whole run.
inline constexpr int kRunYear = 2024;
inline constexpr int kRunMonth = 3;
inline constexpr int kRunDay = 10;

// What the run is to be.
struct WholeRun {
  std::string driveC;         // DOS_DRIVE_C
  std::string doorDirectory;  // the current directory of the run
  std::string callerKeys;     // what the caller types, queued from the start
  int failAt = 0;             // the file call to fail (1 the first); 0 none
  uint16_t error = 0;         // the DOS error it fails with
};

// What came of it.
struct RunResult {
  bool exited = false;    // the process ended by itself, not by a signal or the bound
  int exitCode = -1;
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // killed at the bound
  bool factsArrived = false;  // the last exit handler ran
  std::string transmitted;    // every byte sent to the caller
  std::string localText;      // local-only messages (file error reports included)
  std::vector<platform::FileOperationRecord> operations;  // every file call, in order
};

RunResult RunDoorInChild(const WholeRun& run);

// "Write ACTIVE10.DAT" for a logged call.
std::string OperationText(const platform::FileOperationRecord& record);

}  // namespace reliability
