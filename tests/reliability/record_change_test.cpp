// The caller's record changed between a kill and the next start, as the
// BBS changes it: a redemption is killed with SIGKILL at one of its
// file-changing calls, the BBS then adds 5 to the record's 32-bit tally (at
// offset 1551), or changes a byte of the record that the door has no
// business with, and the door is started again with the caller typing the
// same ID until it is granted and found INVALID.
//
// The ID must stay spent exactly when the upgrade had reached the record
// before the change: the next start decides by the fields the upgrade
// wrote, so neither a credit nor a stranger's byte may hide an upgrade or
// make one up. The invariants are those of a recovery (CheckRecovery),
// with the changed record as the record's starting point: both changes
// commute with the upgrade, so the record at every point must be the
// changed one, upgraded once or not at all.
//
// make test kills at every call of the $10 redemption with the credit,
// and at every call from the record's write on with the stranger's byte;
// MORVEN_RELIABILITY_SWEEP=full at every call with both, for a $10 and a
// $25 ID.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "crash_runs.h"
#include "figures.h"
#include "sweep_runs.h"
#include "support/scratch_dir.h"

namespace {

using namespace reliability;

// The record's 32-bit tally, which the BBS credits as a matter of course.
constexpr size_t kLongTally = 1551;
// A byte of the record that the door never reads or writes.
constexpr size_t kStrangersByte = 1000;

enum class Change { Credit, StrangersByte };

const char* ChangeName(Change change) {
  return change == Change::Credit ? "5 added to the 32-bit tally" : "a byte the door does not govern changed";
}

// USERS.DAT with the caller's record changed.
std::string Changed(std::string users, Change change) {
  const size_t record = static_cast<size_t>(kCallerRecord) * kUserRecordSize;
  if (users.size() < record + kUserRecordSize) return users;
  if (change == Change::StrangersByte) {
    users[record + kStrangersByte] = static_cast<char>(users[record + kStrangersByte] ^ 0x5A);
    return users;
  }
  uint32_t tally = 0;
  for (int i = 3; i >= 0; --i) tally = (tally << 8) | static_cast<uint8_t>(users[record + kLongTally + static_cast<size_t>(i)]);
  tally += 5;
  for (int i = 0; i < 4; ++i) users[record + kLongTally + static_cast<size_t>(i)] = static_cast<char>(tally >> (8 * i));
  return users;
}

struct Recording {
  std::string name;
  std::string id;
  std::string driveC;
  std::vector<FileCall> calls;
  long recordWrite = 0;
  std::string problem;
};

Recording Record(const std::string& name, const std::string& id) {
  Recording recording;
  recording.name = name;
  recording.id = id;
  TestBbs bbs;
  doortest::ScratchDir scratch;
  if (!bbs.made() || !scratch.Made()) {
    recording.problem = "the BBS could not be written";
    return recording;
  }
  recording.driveC = bbs.driveC();
  const DoorRun run = RunRedemption(bbs, id, ShimEnvironment(bbs, 0, scratch.File("calls"), ""));
  recording.calls = ReadFileCalls(scratch.File("calls"));
  for (const FileCall& call : recording.calls) {
    if (call.call == "write" && call.path == bbs.usersFile()) {
      recording.recordWrite = call.number;
      break;
    }
  }
  if (run.outcome != Outcome::Granted10 && run.outcome != Outcome::Granted25) {
    recording.problem = std::string("the clean run showed ") + OutcomeName(run.outcome);
  } else if (recording.recordWrite == 0) {
    recording.problem = "the clean run never wrote the caller's record";
  }
  return recording;
}

struct Case {
  const Recording* recording = nullptr;
  long point = 0;
  Change change = Change::Credit;
};

struct CaseResult {
  bool reached = false;  // the upgrade was on the record before the change
  Verdict verdict;
  std::string setupProblem;
  std::string cutFiles;
  int runs = 0;
};

CaseResult RunCase(const Case& c) {
  CaseResult result;
  TestBbs bbs;
  if (!bbs.made()) {
    result.setupProblem = "the BBS could not be written";
    return result;
  }
  const BbsState pristine = ReadBbsState(bbs);
  const Baseline plain = MakeCrashBaseline(pristine);
  const DoorRun killed = RunRedemption(bbs, c.recording->id, ShimEnvironment(bbs, c.point, "", ""));
  ++result.runs;
  if (killed.signal != SIGKILL) {
    result.setupProblem = "the door was not killed at that call: it ended with " + killed.endText;
    return result;
  }
  std::string users;
  ReadWholeFile(bbs.usersFile(), users);
  const auto& upgraded = KindOf(pristine, c.recording->id) == IdKind::TwentyFive ? plain.usersAfter25 : plain.usersAfter10;
  result.reached = std::find(upgraded.begin(), upgraded.end(), users) != upgraded.end();
  if (!WriteWholeFile(bbs.usersFile(), Changed(users, c.change))) {
    result.setupProblem = "USERS.DAT could not be changed";
    return result;
  }
  // The record the runs start from is the changed one.
  BbsState before = pristine;
  before.users = Changed(pristine.users, c.change);
  const Baseline baseline = MakeCrashBaseline(before);
  const BbsState afterCut = ReadBbsState(bbs);
  result.cutFiles = ChangedFiles(before, afterCut);
  const std::vector<RunAfterCut> runs = RunsUntilNoGrant(bbs, c.recording->id, result.runs);
  result.verdict = CheckRecovery(baseline, afterCut, runs, c.recording->id);
  // Said outright: spent exactly when the upgrade had reached the record.
  const bool grantedAfter = std::any_of(runs.begin(), runs.end(), [](const RunAfterCut& run) {
    return run.shown == "$10" || run.shown == "$25";
  });
  if (grantedAfter == result.reached) {
    result.verdict.problems.push_back(
        {Breach::IdRedeemableAgain,
         std::string(result.reached ? "the upgrade was on the record, yet the ID was granted again"
                                    : "the upgrade never reached the record, yet the ID was not granted after the cut"),
         true});
  }
  return result;
}

TEST(RecordChanges, AnIdStaysSpentExactlyWhenItsUpgradeReachedTheRecordBeforeTheBbsChangedIt) {
  const SweepClock clock;
  std::vector<std::pair<std::string, std::string>> scenarios = {{"$10 ID", ActiveId(ListKind::Ten, 2)}};
  if (FullSweep()) scenarios.emplace_back("$25 ID", ActiveId(ListKind::TwentyFive, 3));
  std::vector<Recording> recordings(scenarios.size());
  RunSideBySide(scenarios.size(), [&](size_t i) { recordings[i] = Record(scenarios[i].first, scenarios[i].second); });
  std::vector<Case> cases;
  for (const Recording& recording : recordings) {
    ASSERT_EQ(recording.problem, "") << recording.name;
    for (const FileCall& call : recording.calls) {
      cases.push_back({&recording, call.number, Change::Credit});
      if (FullSweep() || call.number >= recording.recordWrite) {
        cases.push_back({&recording, call.number, Change::StrangersByte});
      }
    }
  }
  std::vector<CaseResult> results(cases.size());
  RunSideBySide(cases.size(), [&](size_t i) { results[i] = RunCase(cases[i]); }, 64);
  long runs = static_cast<long>(recordings.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const CaseResult& result = results[i];
    runs += result.runs;
    const std::string call = FileCallText(c.recording->calls[static_cast<size_t>(c.point - 1)], c.recording->driveC);
    const std::string where = "the " + c.recording->name + " run killed at call " + std::to_string(c.point) + " (" +
                              call + "), then " + ChangeName(c.change);
    if (!result.setupProblem.empty()) {
      ADD_FAILURE() << where << ": " << result.setupProblem;
    } else if (!result.verdict.Holds()) {
      ADD_FAILURE() << where << " breaks: " << BrokenNames(result.verdict) << "\n"
                    << "  the cut left: " << result.cutFiles << "\n"
                    << ProblemLines(result.verdict);
    }
    RecordFigures({"recordchange", c.recording->name, ChangeName(c.change), std::to_string(c.point), call,
                   result.reached ? "yes" : "no",
                   result.setupProblem.empty() ? (result.verdict.Holds() ? "held" : "BROKEN") : "NOT MADE",
                   BrokenNames(result.verdict), std::to_string(result.runs)});
  }
  clock.Record("record changed after a kill", cases.size(), runs);
}

}  // namespace
