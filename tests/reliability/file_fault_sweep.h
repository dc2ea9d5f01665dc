// File-fault injection over whole runs: a clean run of a kind of ID counts
// the file calls the run makes, then the run is made once for every one of
// those calls with that call failing, each on a fresh BBS, and each end is
// checked against the invariants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "invariants.h"
#include "whole_run.h"

namespace reliability {

// The three kinds of ID a caller types: one from ACTIVE10.DAT, one from
// ACTIVE25.DAT, one from no list.
struct IdCase {
  IdKind kind;
  std::string id;
};
std::vector<IdCase> SweepIdCases();

// The DOS errors a file call is made to fail with, and their names.
struct FaultError {
  uint16_t error;
  const char* name;
};
std::vector<FaultError> SweepErrors();

// What the caller types for an ID: yes to the continue question, the ID,
// Enter.
std::string CallerKeysFor(const std::string& id);

// The ways a run must end: by itself, with exit code 0, after the closing
// lines reached the caller. A fault while DOOR.SYS is read comes before
// the door session and its exit handler: that run ends with the drop file
// message and code 0, or with the error's number as the exit code.
std::vector<Problem> CheckEnding(const RunResult& result, bool beforeSession, uint16_t error);

// A whole run on a fresh BBS; `after` receives the files as the run left
// them.
RunResult RunOnFreshBbs(const std::string& id, int failAt, uint16_t error, BbsState& after);

// Faults of the door that the sweep finds and that are still open. Each
// has a value here, which the sweep gives the runs that show it and only
// those, and a test of its own, skipped until the fault is mended; the
// sweep counts them apart so that any other breach still fails it. A fault
// leaves this list when it is mended, so that should it ever come back it
// fails the sweep as a new breach. None is open now.
enum class KnownFault {
  None,
};

const char* KnownFaultName(KnownFault fault);

// One run of a sweep that broke an invariant.
struct SweepFailure {
  int call = 0;           // the failed call, from 1; 0 for the clean run
  std::string operation;  // "Write ACTIVE10.DAT"
  std::vector<Problem> problems;
  KnownFault known = KnownFault::None;
};

// The figures of one sweep (one error, one kind of ID).
struct SweepFigures {
  std::string error;
  std::string idKind;
  int cleanCalls = 0;      // file calls of the clean run
  int runs = 0;            // runs made, the clean one included
  int faultsInjected = 0;  // runs in which the chosen call was made and failed
  int granted = 0;         // fault runs that ended with the caller upgraded
  int backupsLeft = 0;     // fault runs that left a list's backup
  int doubleStanding = 0;  // fault runs after which an ID stood in a list and its delivered file
  std::vector<std::string> doubleStandingCalls;  // those runs' failed calls, "31 Write ACTIVE10.DAT"
  std::vector<SweepFailure> failures;

  // Failures that are none of the known faults, and those that are one.
  int Unknown() const;
  int Known() const;
};

// The clean run of the ID and every run with one of its calls failing.
SweepFigures SweepFileFaults(const Baseline& baseline, const IdCase& id, const FaultError& error);

// The calls of a clean run of the ID from the first after the rewritten
// list is on disk (its backup still holding the old list) to the write of
// the caller's record: the log line and the upgrade. A failure at any of
// them must give the list back as it was, so that the ID can still be
// redeemed. Empty for an ID that is not granted.
std::vector<int> UpgradeWindow(const std::vector<platform::FileOperationRecord>& clean);

// The call of a clean run that deletes a list's backup once the ID is
// spent; 0 when there is none.
int BackupDeleteCall(const std::vector<platform::FileOperationRecord>& clean);

// The BBS before any run, and USERS.DAT after a clean grant of each kind;
// false with a message when the clean runs do not end as they must.
bool MakeBaseline(Baseline& baseline, std::string& message);

}  // namespace reliability
