// File-fault injection over whole runs of the door: every file call that a
// validation run makes is made to fail in turn, and after each run no ID is
// lost or redeemable twice, USERS.DAT is as it was or wholly upgraded, the
// log holds no line that does not belong, and the door ended with code 0
// through its closing lines.
//
// make test sweeps every call for one error per kind of ID; the report
// command (tools/reliability_report.sh) sweeps every call for each of the
// four errors and each kind of ID.
#include <gtest/gtest.h>

#include "expected_upgrade.h"
#include "figures.h"
#include "file_fault_sweep.h"

namespace {

using namespace reliability;

class FileFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    baseline_ = new Baseline;
    ready_ = MakeBaseline(*baseline_, message_);
  }
  static void TearDownTestSuite() {
    delete baseline_;
    baseline_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << message_; }

  static const Baseline& baseline() { return *baseline_; }

 private:
  static inline Baseline* baseline_ = nullptr;
  static inline bool ready_ = false;
  static inline std::string message_;
};

std::string FailureText(const SweepFigures& figures) {
  std::string text;
  for (const SweepFailure& failure : figures.failures) {
    if (failure.known != KnownFault::None) continue;
    text += "call " + std::to_string(failure.call) + " (" + failure.operation + ") failing with " + figures.error +
            ", " + figures.idKind + " ID:\n";
    for (const Problem& problem : failure.problems) text += "  - " + problem.text + "\n";
  }
  return text;
}

TEST_F(FileFaults, CleanRunsGrantEachKindOfIdOnceAndKeepEveryOtherId) {
  const std::string& users = baseline().before.users;
  ASSERT_EQ(baseline().usersAfter10.size(), 1u);
  ASSERT_EQ(baseline().usersAfter25.size(), 1u);
  EXPECT_EQ(baseline().usersAfter10[0], ExpectedUsers(users, TestBbs::Level(kLevel10), kRunYear, kRunMonth, kRunDay));
  EXPECT_EQ(baseline().usersAfter25[0], ExpectedUsers(users, TestBbs::Level(kLevel25), kRunYear, kRunMonth, kRunDay));
  EXPECT_NE(baseline().usersAfter10[0], users);
  EXPECT_NE(baseline().usersAfter25[0], baseline().usersAfter10[0]);

  const struct {
    IdCase id;
    const char* logResult;
  } cases[] = {{SweepIdCases()[0], "VALID    $10"},
               {SweepIdCases()[1], "VALID    $25"},
               {SweepIdCases()[2], "INVALID"},
               {{IdKind::Ten, DeliveredId(ListKind::Ten, 1)}, "VALID    $10"},
               {{IdKind::TwentyFive, DeliveredId(ListKind::TwentyFive, 0)}, "VALID    $25"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.id);
    TestBbs bbs;
    ASSERT_TRUE(bbs.made());
    WholeRun run{bbs.driveC(), bbs.doorDirectory(), CallerKeysFor(c.id.id)};
    const RunResult first = RunDoorInChild(run);
    for (const Problem& problem : CheckEnding(first, false, 0)) ADD_FAILURE() << problem.text;
    const BbsState afterFirst = ReadBbsState(bbs);
    const Verdict verdict = CheckFiles(baseline(), afterFirst, c.id.id);
    EXPECT_TRUE(verdict.Holds()) << verdict.Text();
    EXPECT_EQ(verdict.granted, c.id.kind != IdKind::Unknown);
    EXPECT_EQ(verdict.logResult, c.logResult);
    EXPECT_FALSE(verdict.backupLeft);
    EXPECT_EQ(afterFirst.Door("ZUNA10.TXT"), nullptr) << "the delivered lists are merged and deleted";
    EXPECT_EQ(afterFirst.Door("ZUNA25.TXT"), nullptr);

    // The same ID again: a granted one is spent, and nothing changes.
    const RunResult second = RunDoorInChild(run);
    for (const Problem& problem : CheckEnding(second, false, 0)) ADD_FAILURE() << problem.text;
    const BbsState afterSecond = ReadBbsState(bbs);
    EXPECT_EQ(afterSecond.users, afterFirst.users);
    EXPECT_EQ(*afterSecond.Door("ACTIVE10.DAT"), *afterFirst.Door("ACTIVE10.DAT"));
    EXPECT_EQ(*afterSecond.Door("ACTIVE25.DAT"), *afterFirst.Door("ACTIVE25.DAT"));
    const std::string& log = *afterSecond.Door("ZUNA_LOG.TXT");
    EXPECT_EQ(log.substr(log.size() - 9), "INVALID\r\n");
  }
}

TEST_F(FileFaults, EveryFileCallOfARunMayFail) {
  std::vector<std::pair<IdCase, FaultError>> sweeps;
  const std::vector<IdCase> ids = SweepIdCases();
  const std::vector<FaultError> errors = SweepErrors();
  if (FullSweep()) {
    for (const IdCase& id : ids) {
      for (const FaultError& error : errors) sweeps.push_back({id, error});
    }
  } else {
    // One error for each kind of ID.
    sweeps = {{ids[0], errors[0]}, {ids[1], errors[2]}, {ids[2], errors[1]}};
  }
  for (const auto& [id, error] : sweeps) {
    SCOPED_TRACE(std::string(IdKindName(id.kind)) + " ID, " + error.name);
    const SweepFigures figures = SweepFileFaults(baseline(), id, error);
    ASSERT_GT(figures.cleanCalls, 50) << "a whole run opens, reads and writes every file it needs";
    EXPECT_EQ(figures.faultsInjected, figures.cleanCalls) << "every run reached its chosen call and failed it";
    EXPECT_EQ(figures.Unknown(), 0) << FailureText(figures);
    if (id.kind != IdKind::Unknown) {
      EXPECT_GT(figures.granted, 0) << "faults after the upgrade still leave the caller upgraded";
    }
    RecordFigures({"sweep", figures.idKind, figures.error, std::to_string(figures.cleanCalls),
                   std::to_string(figures.runs), std::to_string(figures.faultsInjected),
                   std::to_string(figures.granted), std::to_string(figures.backupsLeft),
                   std::to_string(figures.doubleStanding), std::to_string(figures.Unknown()),
                   std::to_string(figures.Known())});
    for (const std::string& call : figures.doubleStandingCalls) {
      RecordFigures({"double", figures.idKind, figures.error, call});
    }
    for (const SweepFailure& failure : figures.failures) {
      for (const Problem& problem : failure.problems) {
        RecordFigures({"breach", figures.idKind, figures.error, std::to_string(failure.call), failure.operation,
                       KnownFaultName(failure.known), problem.text});
      }
    }
  }
}

// A log that is there but refused at its open (read-only, locked by another
// program) stops the run; it is never created anew over its entries.
TEST_F(FileFaults, ALogThatCannotBeOpenedKeepsItsEarlierEntries) {
  const std::string earlier = *baseline().before.Door("ZUNA_LOG.TXT");
  BbsState after;
  const RunResult clean = RunOnFreshBbs(kUnknownId, 0, 0, after);
  std::vector<int> logOpens;
  for (size_t i = 0; i < clean.operations.size(); ++i) {
    if (OperationText(clean.operations[i]) == "Open ZUNA_LOG.TXT") logOpens.push_back(static_cast<int>(i) + 1);
  }
  ASSERT_EQ(logOpens.size(), 2u) << "the log is opened at the start of the entry and for its line";
  for (const FaultError& error : SweepErrors()) {
    for (int call : logOpens) {
      SCOPED_TRACE(std::string(error.name) + ", call " + std::to_string(call));
      const RunResult result = RunOnFreshBbs(kUnknownId, call, error.error, after);
      for (const Problem& problem : CheckEnding(result, false, error.error)) ADD_FAILURE() << problem.text;
      ASSERT_NE(after.Door("ZUNA_LOG.TXT"), nullptr);
      EXPECT_EQ(*after.Door("ZUNA_LOG.TXT"), earlier);
    }
  }
}

// Once the rewritten list is on disk, the ID is taken but not yet spent:
// a failure of the log line or of the upgrade stops the run with the caller
// not upgraded, and the stop gives the list back, so a later run redeems
// the ID.
TEST_F(FileFaults, AnIdTakenForAnUpgradeThatFailsStaysRedeemable) {
  for (const IdCase& id : {SweepIdCases()[0], SweepIdCases()[1]}) {
    BbsState after;
    const RunResult clean = RunOnFreshBbs(id.id, 0, 0, after);
    const std::vector<int> window = UpgradeWindow(clean.operations);
    ASSERT_GT(window.size(), 10u) << "the log line and the upgrade take a dozen calls or more";
    for (const FaultError& error : SweepErrors()) {
      for (int call : window) {
        SCOPED_TRACE(std::string(IdKindName(id.kind)) + " ID, call " + std::to_string(call) + " " +
                     OperationText(clean.operations[static_cast<size_t>(call - 1)]) + ", " + error.name);
        TestBbs bbs;
        ASSERT_TRUE(bbs.made());
        WholeRun run{bbs.driveC(), bbs.doorDirectory(), CallerKeysFor(id.id), call, error.error};
        RunDoorInChild(run);
        const Verdict failed = CheckFiles(baseline(), ReadBbsState(bbs), id.id);
        EXPECT_TRUE(failed.Holds()) << failed.Text();
        EXPECT_FALSE(failed.granted);
        EXPECT_FALSE(failed.backupLeft) << "the stop puts the list back from its backup";
        run.failAt = 0;
        RunDoorInChild(run);
        const Verdict again = CheckFiles(baseline(), ReadBbsState(bbs), id.id);
        EXPECT_TRUE(again.granted) << "the next run redeems the ID" << again.Text();
      }
    }
  }
}

// A backup that cannot be deleted after the upgrade is written must not
// keep the ID that has just been spent: the backup stands for the list
// while it is there.
TEST_F(FileFaults, AGrantedIdLeavesNoCopyBehind) {
  for (const IdCase& id : {SweepIdCases()[0], SweepIdCases()[1]}) {
    BbsState after;
    const RunResult clean = RunOnFreshBbs(id.id, 0, 0, after);
    const int call = BackupDeleteCall(clean.operations);
    ASSERT_GT(call, 0);
    for (const FaultError& error : SweepErrors()) {
      SCOPED_TRACE(std::string(IdKindName(id.kind)) + " ID, " + error.name);
      RunOnFreshBbs(id.id, call, error.error, after);
      const Verdict verdict = CheckFiles(baseline(), after, id.id);
      EXPECT_TRUE(verdict.granted);
      EXPECT_TRUE(verdict.Holds()) << verdict.Text();
    }
  }
}

}  // namespace
