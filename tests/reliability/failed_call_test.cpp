// Failed writes, fsyncs and renames through the real file service: the
// built door runs under strace, which makes one system call on one file of
// the BBS fail as a failing or full disk would (EIO, ENOSPC), before the
// call is made. A clean traced run counts, for each file the redemption
// touches (the door directory's own fsyncs included), its writes, its
// fsyncs and the renames that name it; each case then fails the n-th of
// one of those on a fresh BBS, and the door is run on with the caller
// typing the same ID until the ID has been granted and found INVALID.
//
// What must hold: the failed run itself ends with exit code 0 and shows a
// grant only with the upgrade on the record, and never INVALID for an ID
// that stands in a list; a failed fsync of USERS.DAT leaves the journal and
// the backup for a later start (the record read back proves nothing); and
// over the failed run and those after it, the invariants of a recovery
// (CheckRecovery).
//
// make test fails every call of the $10 redemption with EIO, and its writes
// with ENOSPC; MORVEN_RELIABILITY_SWEEP=full fails every call with both
// errors for a $10, a $25 and an unknown ID.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "crash_runs.h"
#include "figures.h"
#include "sweep_runs.h"
#include "support/scratch_dir.h"

namespace {

using namespace reliability;

struct Scenario {
  std::string name;
  std::string id;
};

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios = {{"$10 ID", ActiveId(ListKind::Ten, 2)}};
  if (FullSweep()) {
    scenarios.push_back({"$25 ID", ActiveId(ListKind::TwentyFive, 3)});
    scenarios.push_back({"invalid ID", kUnknownId});
  }
  return scenarios;
}

// The kinds of call failed, each a set of system calls.
enum class CallClass { Write, Sync, Rename };

const char* ClassName(CallClass c) {
  switch (c) {
    case CallClass::Write: return "write";
    case CallClass::Sync: return "fsync";
    case CallClass::Rename: return "rename";
  }
  return "?";
}

const char* ClassCalls(CallClass c) {
  switch (c) {
    case CallClass::Write: return kWriteCalls;
    case CallClass::Sync: return kSyncCalls;
    case CallClass::Rename: return kRenameCalls;
  }
  return "";
}

bool InSet(const std::string& name, const char* set) {
  std::istringstream names(set);
  std::string one;
  while (std::getline(names, one, ',')) {
    if (one == name) return true;
  }
  return false;
}

// How many calls of each class the clean run made on each file under the
// root, from strace's lines: "<pid> write(4</path>, ...) = 9" and
// "<pid> renameat2(AT_FDCWD</dir>, "/from", AT_FDCWD</dir>, "/to", ...) = 0". A rename
// counts for both of its names, as strace's path filter sees it.
using CallCounts = std::map<std::pair<std::string, CallClass>, int>;

CallCounts CountCalls(const std::string& trace, const std::string& root) {
  CallCounts counts;
  std::istringstream lines(trace);
  std::string line;
  auto under = [&](const std::string& path) { return path.compare(0, root.size() + 1, root + "/") == 0; };
  while (std::getline(lines, line)) {
    // The process number comes first, padded with blanks.
    const size_t open = line.find('(');
    const size_t space = line.rfind(' ', open);
    if (open == std::string::npos || space == std::string::npos) continue;
    const std::string name = line.substr(space + 1, open - space - 1);
    if (InSet(name, kWriteCalls) || InSet(name, kSyncCalls)) {
      const size_t from = line.find('<', open);
      const size_t to = line.find('>', from);
      if (from == std::string::npos || to == std::string::npos) continue;
      const std::string path = line.substr(from + 1, to - from - 1);
      if (under(path)) ++counts[{path, InSet(name, kWriteCalls) ? CallClass::Write : CallClass::Sync}];
    } else if (InSet(name, kRenameCalls)) {
      std::vector<std::string> paths;
      for (size_t at = line.find('"', open); at != std::string::npos && paths.size() < 2;) {
        const size_t end = line.find('"', at + 1);
        if (end == std::string::npos) break;
        paths.push_back(line.substr(at + 1, end - at - 1));
        at = line.find('"', end + 1);
      }
      for (const std::string& path : paths) {
        if (under(path)) ++counts[{path, CallClass::Rename}];
      }
    }
  }
  return counts;
}

struct Recording {
  Scenario scenario;
  std::string root;  // drive C of the recorded BBS, resolved
  DoorRun run;
  CallCounts counts;
  std::string problem;
};

Recording Record(const Scenario& scenario) {
  Recording recording;
  recording.scenario = scenario;
  TestBbs bbs;
  doortest::ScratchDir scratch;
  if (!bbs.made() || !scratch.Made()) {
    recording.problem = "the BBS could not be written";
    return recording;
  }
  recording.root = RealPath(bbs.driveC());
  const std::string out = scratch.File("trace");
  const std::string calls = std::string(kWriteCalls) + "," + kSyncCalls + "," + kRenameCalls;
  recording.run = RunRedemptionOn(TracedTo(DoorLaunchOn(bbs), {}, calls, out), scenario.id);
  std::string trace;
  ReadWholeFile(out, trace);
  recording.counts = CountCalls(trace, recording.root);
  if (!recording.run.exited || recording.run.exitCode != 0 || recording.run.outcome == Outcome::NoResult) {
    recording.problem = "the clean traced run did not run to its result: " + recording.run.endText;
  } else if (recording.counts.empty()) {
    recording.problem = "strace saw no call on the BBS";
  }
  return recording;
}

struct Case {
  const Recording* recording = nullptr;
  std::string file;  // relative to drive C
  CallClass callClass = CallClass::Write;
  int n = 0;
  const char* error = "EIO";
};

std::string CaseText(const Case& c) {
  return "the " + c.recording->scenario.name + " run with " + ClassName(c.callClass) + " " + std::to_string(c.n) +
         " of " + (c.file.empty() ? "drive C" : c.file) + " failing with " + c.error;
}

struct CaseResult {
  bool injected = false;
  std::string failedShown;  // what the failed run showed
  bool journalLeft = false;
  bool upgradedAtCut = false;
  int runs = 0;
  std::vector<std::string> problems;  // of the failed run itself
  Verdict verdict;
  std::string setupProblem;
  bool Holds() const { return problems.empty() && verdict.Holds(); }
  std::string Broken() const {
    std::string names = verdict.Holds() ? "" : BrokenNames(verdict);
    if (!problems.empty()) names += std::string(names.empty() ? "" : "; ") + "the failed run";
    return names.empty() ? "-" : names;
  }
};

CaseResult RunCase(const Case& c) {
  CaseResult result;
  TestBbs bbs;
  doortest::ScratchDir scratch;
  if (!bbs.made() || !scratch.Made()) {
    result.setupProblem = "the BBS could not be written";
    return result;
  }
  const Baseline baseline = MakeCrashBaseline(ReadBbsState(bbs));
  const std::string& id = c.recording->scenario.id;
  const std::string path = RealPath(bbs.driveC()) + (c.file.empty() ? "" : "/" + c.file);
  const std::string out = scratch.File("trace");
  const DoorRun failed = RunRedemptionOn(
      UnderStrace(DoorLaunchOn(bbs), {path}, ClassCalls(c.callClass), std::string("error=") + c.error, c.n, out), id);
  ++result.runs;
  std::string trace;
  ReadWholeFile(out, trace);
  result.injected = trace.find("(INJECTED)") != std::string::npos;
  const BbsState afterFailed = ReadBbsState(bbs);
  result.failedShown = OutcomeName(failed.outcome);
  result.journalLeft = afterFailed.Door("ACTIVE10.JNL") != nullptr || afterFailed.Door("ACTIVE25.JNL") != nullptr;
  const IdKind kind = KindOf(baseline.before, id);
  const auto& forms = kind == IdKind::Ten ? baseline.usersAfter10 : baseline.usersAfter25;
  result.upgradedAtCut =
      kind != IdKind::Unknown && std::find(forms.begin(), forms.end(), afterFailed.users) != forms.end();
  auto problem = [&](const std::string& text) { result.problems.push_back(text); };
  if (!result.injected) problem("the call was never failed: the run did not make it");
  if (!(failed.endedInBound && failed.exited && failed.exitCode == 0)) problem("the failed run ended with " + failed.endText);
  if (failed.errors.find(" at .") != std::string::npos) problem("a file error was reported with no place: " + failed.errors);
  const bool shownGrant = failed.outcome == Outcome::Granted10 || failed.outcome == Outcome::Granted25;
  if (failed.outcome == Outcome::NoResult) problem("the failed run showed no result and no problem line");
  if (shownGrant && !result.upgradedAtCut) problem("the failed run showed the grant without the upgrade on the record");
  if (failed.outcome == Outcome::Invalid && kind != IdKind::Unknown) {
    problem("the failed run answered INVALID for an ID that stands in a list");
  }
  if ((failed.outcome == Outcome::Granted10) != (kind == IdKind::Ten && shownGrant) ||
      (failed.outcome == Outcome::Granted25) != (kind == IdKind::TwentyFive && shownGrant)) {
    problem(std::string("the failed run showed ") + OutcomeName(failed.outcome) + " for an ID of kind " + IdKindName(kind));
  }
  // The record read back proves nothing after its fsync failed: the
  // journal and the backup wait for the next start to decide.
  if (result.injected && c.callClass == CallClass::Sync && c.file.ends_with("USERS.DAT")) {
    const char* journal = kind == IdKind::TwentyFive ? "ACTIVE25.JNL" : "ACTIVE10.JNL";
    const char* backup = kind == IdKind::TwentyFive ? "ACTIVE25.BAK" : "ACTIVE10.BAK";
    if (afterFailed.Door(journal) == nullptr) problem(std::string(journal) + " is gone after the failed fsync of USERS.DAT");
    if (afterFailed.Door(backup) == nullptr) problem(std::string(backup) + " is gone after the failed fsync of USERS.DAT");
  }
  const std::vector<RunAfterCut> runs = RunsUntilNoGrant(bbs, id, result.runs);
  result.verdict = CheckRecovery(baseline, afterFailed, runs, id);
  return result;
}

TEST(FailedCalls, AFailedWriteFsyncOrRenameOfAnyBbsFileIsRecovered) {
  const std::string strace = StraceProblem();
  if (!strace.empty()) GTEST_SKIP() << strace;
  const SweepClock clock;
  const std::vector<Scenario> scenarios = Scenarios();
  std::vector<Recording> recordings(scenarios.size());
  RunSideBySide(scenarios.size(), [&](size_t i) { recordings[i] = Record(scenarios[i]); });

  std::vector<Case> cases;
  for (const Recording& recording : recordings) {
    ASSERT_EQ(recording.problem, "") << recording.scenario.name;
    for (const auto& [key, count] : recording.counts) {
      const std::string file = key.first == recording.root ? "" : key.first.substr(recording.root.size() + 1);
      for (int n = 1; n <= count; ++n) {
        for (const char* error : {"EIO", "ENOSPC"}) {
          const bool reduced = std::string(error) == "EIO" || key.second == CallClass::Write;
          if (FullSweep() || reduced) cases.push_back({&recording, file, key.second, n, error});
        }
      }
      RecordFigures({"failedcount", recording.scenario.name, file.empty() ? "drive C" : file, ClassName(key.second),
                     std::to_string(count)});
    }
  }
  ASSERT_FALSE(cases.empty());
  std::vector<CaseResult> results(cases.size());
  RunSideBySide(cases.size(), [&](size_t i) { results[i] = RunCase(cases[i]); }, FullSweep() ? 96 : 64);
  long runs = static_cast<long>(recordings.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const CaseResult& result = results[i];
    runs += result.runs;
    if (!result.setupProblem.empty()) {
      ADD_FAILURE() << CaseText(c) << ": " << result.setupProblem;
    } else if (!result.Holds()) {
      std::string text;
      for (const std::string& problem : result.problems) text += "  - " + problem + "\n";
      ADD_FAILURE() << CaseText(c) << " breaks: " << result.Broken() << "\n"
                    << "  the failed run showed " << result.failedShown << "\n"
                    << text << ProblemLines(result.verdict);
    }
    RecordFigures({"failedcall", c.recording->scenario.name, c.error, c.file.empty() ? "drive C" : c.file,
                   ClassName(c.callClass), std::to_string(c.n), result.injected ? "yes" : "no", result.failedShown,
                   result.upgradedAtCut ? "yes" : "no", result.journalLeft ? "yes" : "no",
                   result.setupProblem.empty() ? (result.Holds() ? "held" : "BROKEN") : "NOT MADE", result.Broken(),
                   std::to_string(result.runs)});
  }
  clock.Record("failed calls", cases.size(), runs);
}

}  // namespace
