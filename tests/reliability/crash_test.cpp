// Crash tests: the door program killed with SIGKILL at each call by which it
// changes a file, and the disk as a power cut at each fsync would leave it.
// After each cut the door is started again with the caller typing the same
// ID, until the ID has been granted once and found INVALID, and the
// invariants of a recovery must hold (see CheckRecovery).
//
// The runs: a $10 ID, a $25 ID, an ID in no list, and a delivery of 10^4
// IDs merged before its last ID is redeemed. A clean run of each under the
// shim gives its calls (the kill points) and its fsyncs (the power-cut
// points).
//
// make test cuts at every kill point of the $10, invalid and merge runs,
// taking only the first and last of a row of like calls (the merge's
// writes), and at every fsync of the $10 and merge runs;
// MORVEN_RELIABILITY_SWEEP=full cuts at every point of every run.
//
// A sweep may be run in shards (MORVEN_RELIABILITY_SHARD, see SweepShard):
// each shard makes the clean runs again and takes its slice of the cuts.
// ctest runs the kill sweep so (tests/CMakeLists.txt); the figures of the
// shards together are those of the whole sweep.
//
// A failure names the cut (the call and its number), what the cut left on
// disk and each invariant that broke. To repeat a kill by hand, run
// build/morven on a BBS with LD_PRELOAD=build/tests/libmorven_crash_shim.so,
// MORVEN_CRASH_ROOT=<the folder of drive C> and MORVEN_CRASH_KILL_AT=<number>
// (MORVEN_CRASH_CALLS=<file> lists the calls as they are counted).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "crash_runs.h"
#include "figures.h"
#include "script_checks.h"
#include "support/scratch_dir.h"
#include "sweep_runs.h"

namespace {

using namespace reliability;

// A run that grants is followed by one more; a cut never needs more than
// the grant and the INVALID after it.
constexpr int kMostRunsAfterCut = 3;

// A scenario's clean run under the shim, with what it recorded.
struct Recording {
  CrashScenario scenario;
  std::unique_ptr<doortest::ScratchDir> scratch;  // the calls file and the fsync copies
  std::string driveC;                              // of the recorded BBS
  DoorRun run;
  std::vector<FileCall> calls;
  DiskPicture start;
  std::vector<SyncRecord> syncs;
};

Recording Record(const CrashScenario& scenario) {
  Recording recording;
  recording.scenario = scenario;
  recording.scratch = std::make_unique<doortest::ScratchDir>();
  TestBbs bbs(scenario.plan);
  if (!bbs.made() || !recording.scratch->Made()) return recording;
  recording.driveC = bbs.driveC();
  recording.start = TakeDiskPicture(bbs);
  const std::string calls = recording.scratch->File("calls");
  const std::string snapshots = recording.scratch->Path();
  recording.run = RunRedemption(bbs, scenario.id, ShimEnvironment(bbs, 0, calls, snapshots));
  recording.calls = ReadFileCalls(calls);
  recording.syncs = ReadSyncRecords(snapshots, bbs.driveC());
  return recording;
}

// Where a case cuts the run.
struct Cut {
  const Recording* recording = nullptr;
  bool powerCut = false;
  long point = 0;  // kill: the call killed at; power cut: the last fsync that reached the disk
};

std::string CutText(const Cut& cut) {
  const Recording& recording = *cut.recording;
  std::string call = "?";
  if (cut.point >= 1 && cut.point <= static_cast<long>(recording.calls.size())) {
    call = FileCallText(recording.calls[static_cast<size_t>(cut.point - 1)], recording.driveC);
  }
  return (cut.powerCut ? "power cut after call " : "kill at call ") + std::to_string(cut.point) + " (" + call +
         ") of the " + recording.scenario.name + " run";
}

struct CutResult {
  Verdict verdict;
  std::string setupProblem;  // the cut could not be made as planned
  int runs = 0;                // door runs made, the cut one included
  std::string cutFiles;        // what the cut left that differs from the start
};

CutResult RunCut(const Cut& cut) {
  CutResult result;
  const CrashScenario& scenario = cut.recording->scenario;
  TestBbs bbs(scenario.plan);
  if (!bbs.made()) {
    result.setupProblem = "the BBS could not be written";
    return result;
  }
  const Baseline baseline = MakeCrashBaseline(ReadBbsState(bbs));
  if (cut.powerCut) {
    const DiskPicture durable = DurableAfter(cut.recording->start, cut.recording->syncs, cut.point);
    if (!WriteDiskPicture(durable, bbs)) {
      result.setupProblem = "the disk after the power cut could not be written";
      return result;
    }
  } else {
    const DoorRun killed = RunRedemption(bbs, scenario.id, ShimEnvironment(bbs, cut.point, "", ""));
    ++result.runs;
    if (killed.signal != SIGKILL) {
      result.setupProblem = "the door was not killed at that call: it ended with " + killed.endText;
      return result;
    }
  }
  const BbsState afterCut = ReadBbsState(bbs);
  result.cutFiles = ChangedFiles(baseline.before, afterCut);
  const std::vector<RunAfterCut> runs = RunsUntilNoGrant(bbs, scenario.id, result.runs, kMostRunsAfterCut);
  result.verdict = CheckRecovery(baseline, afterCut, runs, scenario.id);
  return result;
}

// The cuts side by side (kSweepTogether at a time): most of a run is the
// door's own pauses.
std::vector<CutResult> RunCuts(const std::vector<Cut>& cuts) {
  std::vector<CutResult> results(cuts.size());
  RunSideBySide(cuts.size(), [&](size_t i) { results[i] = RunCut(cuts[i]); });
  return results;
}

// The cuts of the sweep that this run's shard takes; with the shard named
// in the test's output.
std::vector<Cut> CutsOfThisShard(const std::vector<Cut>& sweep, const char* what) {
  const SweepShard shard = ShardOfThisRun();
  if (!shard.problem.empty()) {
    ADD_FAILURE() << shard.problem;
    return {};
  }
  std::vector<Cut> cuts = CasesOfShard(sweep, shard);
  if (!shard.Whole()) {
    std::printf("%s: %zu of the sweep's %zu %s\n", shard.Text().c_str(), cuts.size(), sweep.size(), what);
  }
  return cuts;
}

// The make test sweep leaves out the $25 run, whose calls are those of the
// $10 run on the other list, and the inner calls of a row of like calls.
bool InReducedSweep(const Recording& recording, long point) {
  if (recording.scenario.name == "$25 ID") return false;
  const auto& calls = recording.calls;
  const size_t i = static_cast<size_t>(point - 1);
  auto alike = [&](size_t a, size_t b) { return calls[a].call == calls[b].call && calls[a].path == calls[b].path; };
  const bool sameBefore = i > 0 && alike(i - 1, i);
  const bool sameAfter = i + 1 < calls.size() && alike(i, i + 1);
  return !(sameBefore && sameAfter);
}

bool IsSync(const FileCall& call) { return call.call == "fsync" || call.call == "fdatasync"; }

class CrashRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The clean runs side by side, each on its own BBS.
    const std::vector<CrashScenario> scenarios = CrashScenarios();
    recordings_ = new std::vector<Recording>(scenarios.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < scenarios.size(); ++i) {
      workers.emplace_back([i, &scenarios] { (*recordings_)[i] = Record(scenarios[i]); });
    }
    for (std::thread& worker : workers) worker.join();
  }
  static void TearDownTestSuite() {
    delete recordings_;
    recordings_ = nullptr;
  }

  // Every recording made a clean run with its result and counted calls.
  static void CheckRecordings() {
    for (const Recording& recording : *recordings_) {
      SCOPED_TRACE(recording.scenario.name);
      ASSERT_FALSE(recording.driveC.empty()) << "the BBS or the scratch folder could not be made";
      ASSERT_TRUE(recording.run.exited && recording.run.exitCode == 0) << recording.run.endText;
      ASSERT_NE(recording.run.outcome, Outcome::NoResult) << recording.run.errors;
      ASSERT_FALSE(recording.calls.empty()) << "the shim counted no call";
    }
  }

  static std::vector<Recording>& recordings() { return *recordings_; }

  // Runs the cuts and reports each broken invariant with its cut; writes the
  // figures of each cut.
  static void SweepAndReport(const std::vector<Cut>& cuts) {
    const std::vector<CutResult> results = RunCuts(cuts);
    for (size_t i = 0; i < cuts.size(); ++i) {
      const CutResult& result = results[i];
      const std::string where = CutText(cuts[i]);
      std::string broken;
      for (const Problem& problem : result.verdict.problems) {
        if (broken.find(BreachName(problem.breach)) == std::string::npos) {
          broken += std::string(broken.empty() ? "" : "; ") + BreachName(problem.breach);
        }
      }
      if (!result.setupProblem.empty()) {
        ADD_FAILURE() << where << ": " << result.setupProblem;
      } else if (!result.verdict.Holds()) {
        std::string text;
        for (const Problem& problem : result.verdict.problems) {
          text += "  - [" + std::string(BreachName(problem.breach)) + "] " + problem.text + "\n";
        }
        ADD_FAILURE() << where << " breaks: " << broken << "\n"
                      << "  the cut left: " << result.cutFiles << "\n"
                      << text;
      }
      const FileCall& call = cuts[i].recording->calls[static_cast<size_t>(cuts[i].point - 1)];
      RecordFigures({"crash", cuts[i].recording->scenario.name, cuts[i].powerCut ? "power" : "kill",
                     std::to_string(cuts[i].point), FileCallText(call, cuts[i].recording->driveC),
                     result.setupProblem.empty() ? (result.verdict.Holds() ? "held" : "BROKEN") : "NOT MADE",
                     broken.empty() ? "-" : broken, std::to_string(result.runs)});
    }
  }

 private:
  static inline std::vector<Recording>* recordings_ = nullptr;
};

TEST_F(CrashRuns, TheShimKillsBeforeTheCallAndKeepsEachFsync) {
  ASSERT_NO_FATAL_FAILURE(CheckRecordings());
  const Recording& ten = recordings()[0];
  ASSERT_EQ(ten.run.outcome, Outcome::Granted10);
  // The last unlink of the run and the fsync of USERS.DAT, as counted.
  long unlinkAt = 0;
  long usersSync = 0;
  for (const FileCall& call : ten.calls) {
    if (call.call == "unlink") unlinkAt = call.number;
    if (IsSync(call) && call.path.ends_with("/USERS.DAT")) usersSync = call.number;
  }
  ASSERT_GT(unlinkAt, 0) << "the $10 run deletes a file";
  ASSERT_GT(usersSync, 0) << "the $10 run puts USERS.DAT on disk";

  // Killed at the unlink, the file it would have deleted is still there.
  TestBbs bbs(ten.scenario.plan);
  ASSERT_TRUE(bbs.made());
  const Baseline baseline = MakeCrashBaseline(ReadBbsState(bbs));
  const DoorRun killed = RunRedemption(bbs, ten.scenario.id, ShimEnvironment(bbs, unlinkAt, "", ""));
  EXPECT_EQ(killed.signal, SIGKILL) << killed.endText;
  const std::string victim = ten.calls[static_cast<size_t>(unlinkAt - 1)].path.substr(ten.driveC.size());
  EXPECT_EQ(access((bbs.driveC() + victim).c_str(), F_OK), 0) << victim << " was deleted before the kill";

  // The disk before the fsync of USERS.DAT holds it as it was; after it,
  // upgraded.
  const DiskPicture before = DurableAfter(ten.start, ten.syncs, usersSync - 1);
  const DiskPicture after = DurableAfter(ten.start, ten.syncs, usersSync);
  auto users = [](const DiskPicture& picture) {
    const auto& entries = picture.folders.at("RG/DATA");
    return picture.bytes.at(entries.at("USERS.DAT"));
  };
  EXPECT_TRUE(users(before) == baseline.before.users) << "USERS.DAT before its fsync is the file as it was";
  EXPECT_TRUE(std::find(baseline.usersAfter10.begin(), baseline.usersAfter10.end(), users(after)) !=
              baseline.usersAfter10.end())
      << "the copy kept at the fsync of USERS.DAT is the upgraded file";
}

TEST_F(CrashRuns, AKillAtAnyFileCallIsRecoveredByTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(CheckRecordings());
  std::vector<Cut> sweep;
  for (const Recording& recording : recordings()) {
    for (const FileCall& call : recording.calls) {
      if (FullSweep() || InReducedSweep(recording, call.number)) sweep.push_back({&recording, false, call.number});
    }
    // The runs' own figures, once for the shards together.
    if (ShardOfThisRun().First()) {
      RecordFigures({"crashrun", recording.scenario.name, std::to_string(recording.calls.size()),
                     std::to_string(std::count_if(recording.calls.begin(), recording.calls.end(), IsSync))});
    }
  }
  SweepAndReport(CutsOfThisShard(sweep, "kill points"));
}

TEST_F(CrashRuns, APowerCutAtAnyFsyncLeavesADiskTheNextStartRecovers) {
  ASSERT_NO_FATAL_FAILURE(CheckRecordings());
  std::vector<Cut> sweep;
  for (const Recording& recording : recordings()) {
    const bool swept = FullSweep() || recording.scenario.name == "$10 ID" ||
                       recording.scenario.name == "merge of 10^4 delivered IDs";
    if (!swept) continue;
    for (const FileCall& call : recording.calls) {
      if (IsSync(call)) sweep.push_back({&recording, true, call.number});
    }
  }
  ASSERT_FALSE(sweep.empty()) << "the runs put nothing on disk with fsync";
  SweepAndReport(CutsOfThisShard(sweep, "power-cut points"));
}

}  // namespace
