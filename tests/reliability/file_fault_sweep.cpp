// The file-fault sweep.
#include "file_fault_sweep.h"

#include <string>

#include "platform/dos_files.h"

namespace reliability {

namespace {

// This line is looked for in what was transmitted to the caller, while the drop file message below
// is looked for in the local text, as a run that fails on DOOR.SYS has no door session yet.
constexpr const char* kClosingLine = "MORVEN Version 1.2";
constexpr const char* kDropFileMessage = "ERROR: Drop file not found.";

// The number of the last file call on DOOR.SYS: every call up to it
// belongs to the start before the door session.
int LastDropFileCall(const std::vector<platform::FileOperationRecord>& operations) {
  // Calls are numbered from 1, so index 4 gives 5. With no call on DOOR.SYS the result stays 0,
  // and then no call counts as coming before the session.
  int last = 0;
  for (size_t i = 0; i < operations.size(); ++i) {
    if (operations[i].name.find("DOOR.SYS") != std::string::npos) last = static_cast<int>(i) + 1;
  }
  return last;
}

// The length test must come first: on a shorter text the subtraction would wrap round and compare
// would throw. A suffix match lets a recorded name carry a path: "C:\X\USERS.DAT" has 14
// characters, so its last 9 are compared from position 5.
bool EndsWith(const std::string& text, const char* end) {
  const size_t length = std::char_traits<char>::length(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// The open fault a failed run shows, if any. No fault is open, so every
// breach is new: a run whose granted ID a backup kept, say, fails the sweep
// as it must, that fault being mended (a backup that cannot be deleted
// becomes a copy of the new list).
KnownFault Classify(const SweepFailure&) { return KnownFault::None; }

void Append(std::vector<Problem>& to, const std::vector<Problem>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

// The order matters to the tests, which take entries 0 and 1 as the IDs that are granted and entry
// 2 as the one that is not.
std::vector<IdCase> SweepIdCases() {
  return {{IdKind::Ten, ActiveId(ListKind::Ten, 3)},
          {IdKind::TwentyFive, ActiveId(ListKind::TwentyFive, 2)},
          {IdKind::Unknown, kUnknownId}};
}

// The reduced sweep picks entries 0, 2 and 1 by position, one for each kind of ID, so reordering
// these changes what it covers.
std::vector<FaultError> SweepErrors() {
  return {{platform::kDosAccessDenied, "5 access denied"},
          {platform::kDosSharingViolation, "32 sharing violation"},
          {platform::kDosWriteFault, "101 disk full / write fault"},
          {platform::kDosReadFault, "100 read error"}};
}

std::string CallerKeysFor(const std::string& id) { return "Y" + id + "\r"; }

const char* KnownFaultName(KnownFault fault) {
  switch (fault) {
    case KnownFault::None: break;
  }
  return "none";
}

int SweepFigures::Unknown() const {
  int count = 0;
  for (const SweepFailure& failure : failures) count += failure.known == KnownFault::None ? 1 : 0;
  return count;
}

int SweepFigures::Known() const { return static_cast<int>(failures.size()) - Unknown(); }

std::vector<Problem> CheckEnding(const RunResult& result, bool beforeSession, uint16_t error) {
  std::vector<Problem> problems;
  auto problem = [&](const std::string& text) { problems.push_back({Breach::Ending, text}); };
  // A killed run, like one ended by a signal below, has no exit code worth judging, so its one
  // problem is returned alone.
  if (result.timedOut) {
    problem("the run did not end within its bound and was killed");
    return problems;
  }
  if (!result.exited) {
    problem("the run ended by signal " + std::to_string(result.signal));
    return problems;
  }
  // Either ending is enough. With error 5, exit code 5 passes, and so does code 0 with the
  // message; code 0 without the message is a breach.
  if (beforeSession) {
    const bool dropFileMessage =
        result.exitCode == 0 && result.localText.find(kDropFileMessage) != std::string::npos;
    if (!dropFileMessage && result.exitCode != error) {
      problem("a fault before the door session ended with code " + std::to_string(result.exitCode) +
              " and neither the drop file message nor the error's number");
    }
    return problems;
  }
  // These three checks are independent, so one run can report them all.
  if (result.exitCode != 0) problem("exit code " + std::to_string(result.exitCode) + ", not 0");
  if (!result.factsArrived) problem("the exit handlers did not run to their end");
  if (result.transmitted.find(kClosingLine) == std::string::npos) problem("the closing lines did not reach the caller");
  return problems;
}

RunResult RunOnFreshBbs(const std::string& id, int failAt, uint16_t error, BbsState& after) {
  TestBbs bbs;
  RunResult result;
  // Callers reuse one state over many runs. Clearing it first keeps the last run's files from
  // being judged as this run's when the BBS cannot be made.
  after = BbsState{};
  if (!bbs.made()) return result;
  WholeRun run;
  run.driveC = bbs.driveC();
  run.doorDirectory = bbs.doorDirectory();
  run.callerKeys = CallerKeysFor(id);
  run.failAt = failAt;
  run.error = error;
  result = RunDoorInChild(run);
  after = ReadBbsState(bbs);
  return result;
}

// Works in three phases: a rename of a .DAT file, then a directory commit for a .DAT file, then
// collecting. With the rename at call 20, the commit at 24 and the first USERS.DAT write at 36,
// the window is 25 to 36.
std::vector<int> UpgradeWindow(const std::vector<platform::FileOperationRecord>& clean) {
  std::vector<int> window;
  bool renamed = false;
  bool rewritten = false;
  for (size_t i = 0; i < clean.size(); ++i) {
    const platform::FileOperationRecord& record = clean[i];
    // Tested before the other phases, so the commit that sets the flag is not itself in the
    // window.
    if (rewritten) {
      window.push_back(static_cast<int>(i) + 1);
      if (record.operation == platform::FileOperation::Write && EndsWith(record.name, "USERS.DAT")) return window;
    } else if (!renamed) {
      renamed = record.operation == platform::FileOperation::Rename && EndsWith(record.name, ".DAT");
    } else {
      rewritten = record.operation == platform::FileOperation::CommitDirectory && EndsWith(record.name, ".DAT");
    }
  }
  // Without a USERS.DAT write the calls collected so far are dropped, not returned as a partial
  // window.
  return {};
}

int BackupDeleteCall(const std::vector<platform::FileOperationRecord>& clean) {
  for (size_t i = 0; i < clean.size(); ++i) {
    if (clean[i].operation == platform::FileOperation::DeleteOwn && EndsWith(clean[i].name, ".BAK")) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

bool MakeBaseline(Baseline& baseline, std::string& message) {
  {
    // The inner block ends this BBS before the clean runs below make their own.
    TestBbs bbs;
    if (!bbs.made()) {
      message = "the test BBS could not be written";
      return false;
    }
    baseline.before = ReadBbsState(bbs);
  }
  for (const IdCase& id : SweepIdCases()) {
    BbsState after;
    const RunResult result = RunOnFreshBbs(id.id, 0, 0, after);
    const std::vector<Problem> ending = CheckEnding(result, false, 0);
    if (!ending.empty()) {
      message = "the clean run of the " + std::string(IdKindName(id.kind)) + " ID: " + ending.front().text;
      return false;
    }
    // Each grant has one accepted USERS.DAT here. The unknown ID stores none, as its run must not
    // upgrade the caller.
    if (id.kind == IdKind::Ten) baseline.usersAfter10 = {after.users};
    if (id.kind == IdKind::TwentyFive) baseline.usersAfter25 = {after.users};
  }
  return true;
}

SweepFigures SweepFileFaults(const Baseline& baseline, const IdCase& id, const FaultError& error) {
  SweepFigures figures;
  figures.error = error.name;
  figures.idKind = IdKindName(id.kind);

  BbsState after;
  const RunResult clean = RunOnFreshBbs(id.id, 0, 0, after);
  ++figures.runs;
  figures.cleanCalls = static_cast<int>(clean.operations.size());
  const int startCalls = LastDropFileCall(clean.operations);
  {
    // The clean run is judged too, as call 0. It is not classified, so a breach in it counts as
    // unknown.
    SweepFailure failure;
    failure.operation = "none (the clean run)";
    failure.problems = CheckEnding(clean, false, 0);
    const Verdict verdict = CheckFiles(baseline, after, id.id);
    Append(failure.problems, verdict.problems);
    // Both sides must agree: a grant for an unknown ID is as much a breach as no grant for a
    // listed one.
    if (verdict.granted != (id.kind != IdKind::Unknown)) {
      failure.problems.push_back({Breach::UserFile, verdict.granted ? "the clean run upgraded the caller for an invalid ID"
                                                                    : "the clean run did not upgrade the caller"});
    }
    if (!failure.problems.empty()) figures.failures.push_back(failure);
  }

  for (int call = 1; call <= figures.cleanCalls; ++call) {
    const RunResult result = RunOnFreshBbs(id.id, call, error.error, after);
    ++figures.runs;
    // The size test guards the index: call 31 needs 31 records and reads index 30. The recorded
    // result must also be the chosen error, so reaching the call is not enough.
    const bool injected = static_cast<int>(result.operations.size()) >= call &&
                          result.operations[static_cast<size_t>(call - 1)].result == error.error;
    if (injected) ++figures.faultsInjected;

    SweepFailure failure;
    failure.call = call;
    // Named from the clean run, since the failed run may have recorded fewer calls.
    failure.operation = OperationText(clean.operations[static_cast<size_t>(call - 1)]);
    const bool beforeSession = call <= startCalls;
    failure.problems = CheckEnding(result, beforeSession, error.error);
    // Without the facts this is not reported: for a run within the session, CheckEnding has
    // already reported a problem.
    if (!injected && result.factsArrived) {
      failure.problems.push_back({Breach::Ending, "the run did not make the clean run's file calls up to call " +
                                                      std::to_string(call)});
    }
    // A run stopped at the drop file never looks up an ID, so the files are checked as if none was
    // typed.
    const Verdict verdict = CheckFiles(baseline, after, beforeSession ? std::string() : id.id);
    Append(failure.problems, verdict.problems);
    // Stricter than the invariants: before the session, the door's files and USERS.DAT must equal
    // the baseline exactly.
    if (beforeSession && !(after.doorFiles == baseline.before.doorFiles && after.users == baseline.before.users)) {
      failure.problems.push_back({Breach::OtherFile, "a fault before the door session changed a file"});
    }
    // These tallies are figures, not breaches; a run that adds to them can still hold.
    if (verdict.granted) ++figures.granted;
    if (verdict.backupLeft) ++figures.backupsLeft;
    if (verdict.idsInListAndDelivered > 0) {
      ++figures.doubleStanding;
      figures.doubleStandingCalls.push_back(std::to_string(call) + " " + failure.operation);
    }
    if (!failure.problems.empty()) {
      failure.known = Classify(failure);
      figures.failures.push_back(failure);
    }
  }
  return figures;
}

}  // namespace reliability
