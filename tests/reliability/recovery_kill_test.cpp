// A recovery killed: the door's next start after a kill settles the journal
// the kill left, and is itself killed with SIGKILL at each file-changing
// call of that settling, up to the delete of the old journal. The start
// after it must finish the job as if nothing had happened: the ID granted
// exactly once, and the attempt settled in the log once (a RETURNED or
// SPENT line written twice breaks the log rules of CheckRecovery).
//
// The journals to settle come from real runs (journal_stages.h): a merge,
// appended or through the backup, killed before and after its delivered
// list went, a consume at Taken, at
// Upgrading with the record not written and written, and a Returning and a
// Spending journal from a recovery killed just after it marked them. The
// next start of each is recorded once under the crash shim, which gives
// its calls; each case then puts the state on a fresh BBS, kills the start
// at one call, and runs the door on with the caller typing the same ID
// until it is granted and found INVALID.
//
// make test sweeps the $10 list's states; MORVEN_RELIABILITY_SWEEP=full
// those of the $25 list too.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "crash_runs.h"
#include "figures.h"
#include "journal_stages.h"
#include "sweep_runs.h"
#include "support/scratch_dir.h"

namespace {

using namespace reliability;

// A state's next start as the shim counted it.
struct Recording {
  const StageState* state = nullptr;
  std::string driveC;
  DoorRun run;
  std::vector<FileCall> calls;
  long lastRecoveryCall = 0;  // the old journal's delete, with the folder's fsync after it
  std::string problem;
};

bool IsDoorFolderSync(const FileCall& call, const std::string& folder) {
  return (call.call == "fsync" || call.call == "fdatasync") && call.path == folder;
}

Recording Record(const StageState& state) {
  Recording recording;
  recording.state = &state;
  doortest::ScratchDir scratch;
  TestBbs bbs;
  if (!bbs.made() || !scratch.Made() || !WriteDiskPicture(state.picture, bbs)) {
    recording.problem = "the BBS could not be written";
    return recording;
  }
  recording.driveC = bbs.driveC();
  const std::string callsFile = scratch.File("calls");
  recording.run = RunRedemption(bbs, state.id, ShimEnvironment(bbs, 0, callsFile, ""));
  recording.calls = ReadFileCalls(callsFile);
  const std::string journal = bbs.doorDirectory() + "/" + JournalName(state.kind);
  for (const FileCall& call : recording.calls) {
    if (call.call == "unlink" && call.path == journal) {
      recording.lastRecoveryCall = call.number;
      break;
    }
  }
  const size_t next = static_cast<size_t>(recording.lastRecoveryCall);
  if (recording.lastRecoveryCall > 0 && next < recording.calls.size() &&
      IsDoorFolderSync(recording.calls[next], bbs.doorDirectory())) {
    ++recording.lastRecoveryCall;
  }
  if (!recording.run.exited || recording.run.exitCode != 0 || recording.run.outcome == Outcome::NoResult) {
    recording.problem = "the next start did not run to a result: " + recording.run.endText;
  } else if (recording.lastRecoveryCall == 0) {
    recording.problem = "the next start never deleted " + JournalName(state.kind);
  }
  return recording;
}

struct Cut {
  const Recording* recording = nullptr;
  long point = 0;
};

struct CutResult {
  Verdict verdict;
  std::string setupProblem;
  std::string cutFiles;
  int runs = 0;
};

CutResult RunCut(const Cut& cut) {
  CutResult result;
  const StageState& state = *cut.recording->state;
  TestBbs bbs;
  if (!bbs.made()) {
    result.setupProblem = "the BBS could not be written";
    return result;
  }
  const Baseline baseline = MakeCrashBaseline(state.pristine);
  if (!WriteDiskPicture(state.picture, bbs)) {
    result.setupProblem = "the state could not be put on the BBS";
    return result;
  }
  const DoorRun killed = RunRedemption(bbs, state.id, ShimEnvironment(bbs, cut.point, "", ""));
  ++result.runs;
  if (killed.signal != SIGKILL) {
    result.setupProblem = "the start was not killed at that call: it ended with " + killed.endText;
    return result;
  }
  const BbsState afterCut = ReadBbsState(bbs);
  result.cutFiles = ChangedFiles(baseline.before, afterCut);
  const std::vector<RunAfterCut> runs = RunsUntilNoGrant(bbs, state.id, result.runs);
  result.verdict = CheckRecovery(baseline, afterCut, runs, state.id);
  return result;
}

const char* KindName(ListKind kind) { return kind == ListKind::Ten ? "$10" : "$25"; }

TEST(RecoveryKills, AStartKilledAtAnyCallOfItsRecoveryIsFinishedByTheStartAfterIt) {
  const std::string strace = StraceProblem();
  if (!strace.empty()) GTEST_SKIP() << strace;
  const SweepClock clock;
  std::vector<ListKind> kinds = {ListKind::Ten};
  if (FullSweep()) kinds.push_back(ListKind::TwentyFive);

  std::vector<std::pair<ListKind, StagePlan>> which;
  for (const ListKind kind : kinds) {
    for (const StagePlan plan : kAllStagePlans) which.emplace_back(kind, plan);
  }
  const std::vector<StageState> states = MakeStageStates(which);
  for (const StageState& state : states) {
    ASSERT_EQ(state.problem, "") << KindName(state.kind) << " " << state.name << " (" << state.made << ")";
  }
  std::vector<Recording> recordings(states.size());
  RunSideBySide(states.size(), [&](size_t i) { recordings[i] = Record(states[i]); });
  std::vector<Cut> cuts;
  for (const Recording& recording : recordings) {
    ASSERT_EQ(recording.problem, "") << recording.state->name;
    for (long point = 1; point <= recording.lastRecoveryCall; ++point) cuts.push_back({&recording, point});
    RecordFigures({"recoverystate", KindName(recording.state->kind), recording.state->name, recording.state->made,
                   std::to_string(recording.calls.size()), std::to_string(recording.lastRecoveryCall)});
  }

  std::vector<CutResult> results(cuts.size());
  RunSideBySide(cuts.size(), [&](size_t i) { results[i] = RunCut(cuts[i]); });
  long runs = static_cast<long>(recordings.size());
  for (const StageState& state : states) runs += state.runs;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const Recording& recording = *cuts[i].recording;
    const CutResult& result = results[i];
    runs += result.runs;
    const std::string call =
        FileCallText(recording.calls[static_cast<size_t>(cuts[i].point - 1)], recording.driveC);
    const std::string where = std::string("the next start of the ") + KindName(recording.state->kind) +
                              " list's journal '" + recording.state->name + "' killed at call " +
                              std::to_string(cuts[i].point) + " (" + call + ")";
    if (!result.setupProblem.empty()) {
      ADD_FAILURE() << where << ": " << result.setupProblem;
    } else if (!result.verdict.Holds()) {
      ADD_FAILURE() << where << " breaks: " << BrokenNames(result.verdict) << "\n"
                    << "  the cut left: " << result.cutFiles << "\n"
                    << ProblemLines(result.verdict);
    }
    RecordFigures({"recoverykill", KindName(recording.state->kind), recording.state->name,
                   std::to_string(cuts[i].point), call,
                   result.setupProblem.empty() ? (result.verdict.Holds() ? "held" : "BROKEN") : "NOT MADE",
                   BrokenNames(result.verdict), std::to_string(result.runs)});
  }
  clock.Record("recovery kills", cuts.size(), runs);
}

}  // namespace
