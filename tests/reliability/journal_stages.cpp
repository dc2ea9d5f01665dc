// Journals at each stage, from killed runs.
#include "journal_stages.h"

#include <signal.h>

#include "sweep_runs.h"

namespace reliability {

namespace {

// One kill: the `when`-th of the calls on the file of the door directory
// (or USERS.DAT).
struct Kill {
  std::string file;  // a name in the door directory, or "USERS.DAT"
  // The set of system calls handed to strace. It is kept as a bare pointer, so the text must
  // outlive the plan.
  const char* calls;
  int when;
  const char* text;  // for reports
};

struct Plan {
  StagePlan plan;
  std::string name;
  StageByte stage;
  // Compared with USERS.DAT as a whole: true demands that the file differ from the one before the
  // runs, false that it be byte for byte the same.
  bool upgraded;
  // Order matters: the runs share one BBS that is not reset between them, so the second kill
  // strikes a door that starts from what the first one left.
  std::vector<Kill> kills;  // each on a run of its own, in turn
  bool listTail = false;    // the list holds entries after a Ctrl-Z
};

// Entries after a list's Ctrl-Z, which no lookup sees and every change
// keeps: a merge into such a list goes through its backup.
constexpr const char* kListTail = "\x1a" "1999999\r\n";

std::string Two(ListKind kind) { return kind == ListKind::Ten ? "10" : "25"; }

// Each kill lands as the door enters the call, before the call takes effect. A state is therefore
// named by the step that did not happen: dying at the delete of a file leaves that file in place.
Plan PlanOf(ListKind kind, StagePlan which) {
  const std::string journal = JournalName(kind);
  const std::string delivered = "ZUNA" + Two(kind) + ".TXT";
  const Kill beforeDeliveredGoes{delivered, kUnlinkCalls, 1, "at the delete of the merged delivered list"};
  const Kill beforeMergeJournalGoes{journal, kUnlinkCalls, 1, "at the delete of the merge's journal"};
  const Kill beforeBackupGoes{"ACTIVE" + Two(kind) + ".BAK", kUnlinkCalls, 1, "at the delete of the merge's backup"};
  const Kill beforeUpgradingMark{journal, kWriteCalls, 1, "at the journal's mark of Upgrading"};
  const Kill beforeRecordWrite{"USERS.DAT", kWriteCalls, 1, "at the write of the caller's record"};
  const Kill beforeRecordSync{"USERS.DAT", kSyncCalls, 1, "at the fsync of the caller's record"};
  // The next start writes its decision into the journal first and then
  // puts it on disk: killed at that fsync, the journal holds the decision.
  const Kill afterDecision{journal, kSyncCalls, 1, "the next start, at the fsync of its decision in the journal"};
  switch (which) {
    case StagePlan::MergeDeliveredThere:
      return {which, "a merge, its delivered list still there", StageByte::Merging, false, {beforeDeliveredGoes}};
    // Same stage byte as the plan above. Only the later kill point tells them apart: the delete of
    // the delivered list has gone through, that of the journal has not.
    case StagePlan::MergeDeliveredGone:
      return {which, "a merge, its delivered list deleted", StageByte::Merging, false, {beforeMergeJournalGoes}};
    case StagePlan::RewriteDeliveredThere:
      return {which, "a merge through the backup, its delivered list still there", StageByte::Merging, false,
              {beforeDeliveredGoes}, true};
    case StagePlan::RewriteDeliveredGone:
      return {which, "a merge through the backup, its delivered list deleted", StageByte::Merging, false,
              {beforeBackupGoes}, true};
    case StagePlan::Taken:
      return {which, "Taken, the VALID line on disk", StageByte::Taken, false, {beforeUpgradingMark}};
    case StagePlan::UpgradingUnwritten:
      return {which, "Upgrading, the record not written", StageByte::Upgrading, false, {beforeRecordWrite}};
    // The record is still untouched here. One step later, at the fsync, its bytes have been handed
    // to the kernel and outlive the killed process, so UpgradingWritten expects the upgrade.
    case StagePlan::UpgradingWritten:
      return {which, "Upgrading, the record written", StageByte::Upgrading, true, {beforeRecordSync}};
    // The first kill leaves the journal at Taken with no upgrade. The next start then changes the
    // byte from 0x33 to 0x99 and dies at the fsync that follows.
    case StagePlan::Returning:
      return {which, "Returning, marked by the next start", StageByte::Returning, false,
              {beforeUpgradingMark, afterDecision}};
    case StagePlan::Spending:
      return {which, "Spending, marked by the next start", StageByte::Spending, true, {beforeRecordSync, afterDecision}};
  }
  // Reached only by a value outside the enum. With no kills, Make starts no door for it.
  return {which, "?", StageByte::Taken, false, {}};
}

// Failures are not asserted but returned in `problem`, so callers must look at it before they use
// the rest.
StageState Make(const Plan& plan, ListKind kind) {
  StageState state;
  state.plan = plan.plan;
  state.name = plan.name;
  state.stage = plan.stage;
  state.kind = kind;
  state.id = StageId(kind);
  state.upgraded = plan.upgraded;
  TestBbs bbs;
  if (!bbs.made()) {
    state.problem = "the BBS could not be written";
    return state;
  }
  if (plan.listTail) {
    const std::string list = bbs.doorDirectory() + "/ACTIVE" + Two(kind) + ".DAT";
    std::string bytes;
    if (!ReadWholeFile(list, bytes) || !WriteWholeFile(list, bytes + kListTail)) {
      state.problem = "the list's tail could not be written";
      return state;
    }
  }
  // Read after the tail is added, so the tail counts as part of the BBS before the runs.
  state.pristine = ReadBbsState(bbs);
  const BbsState& before = state.pristine;
  for (const Kill& kill : plan.kills) {
    // For Returning this grows to "killed at the journal's mark of Upgrading; then killed the next
    // start, at the fsync of its decision in the journal".
    state.made += std::string(state.made.empty() ? "" : "; then ") + "killed " + kill.text;
    const std::string path = kill.file == "USERS.DAT" ? bbs.usersFile() : bbs.doorDirectory() + "/" + kill.file;
    const DoorRun run =
        RunRedemptionOn(UnderStrace(DoorLaunchOn(bbs), {path}, kill.calls, "signal=KILL", kill.when), state.id);
    ++state.runs;
    // Any other ending means the kill never struck, so the files are not those of the planned
    // point and no picture is taken.
    if (run.signal != SIGKILL) {
      state.problem = "the run was not killed " + std::string(kill.text) + ": it ended with " + run.endText;
      return state;
    }
  }
  state.picture = TakeDiskPicture(bbs);
  state.state = ReadBbsState(bbs);
  const std::string* journal = state.state.Door(JournalName(kind));
  // Presence and size come first because the next test reads the byte at offset 9.
  if (journal == nullptr || journal->size() != kJournalSize) {
    state.problem = "the kill left no journal of " + std::to_string(kJournalSize) + " bytes";
  } else if (static_cast<uint8_t>((*journal)[kStageOffset]) != static_cast<uint8_t>(plan.stage)) {
    // Printed in decimal: a journal at Taken, 0x33, shows as 51.
    state.problem = "the journal's stage is " + std::to_string(static_cast<uint8_t>((*journal)[kStageOffset]));
  } else if ((state.state.users != before.users) != plan.upgraded) {
    state.problem = plan.upgraded ? "the caller's record was not written" : "the caller's record was written";
  } else {
    // Filled only when every check passed. After a failed check the picture and the files are
    // still there for a report, but this stays empty.
    state.journal = *journal;
  }
  return state;
}

}  // namespace

std::string JournalName(ListKind kind) { return "ACTIVE" + Two(kind) + ".JNL"; }

std::string StageId(ListKind kind) { return ActiveId(kind, 2); }

std::vector<StageState> MakeStageStates(const std::vector<std::pair<ListKind, StagePlan>>& which) {
  // Sized up front, so each task writes only its own slot and the results keep the order of the
  // request.
  std::vector<StageState> states(which.size());
  RunSideBySide(which.size(), [&](size_t i) { states[i] = Make(PlanOf(which[i].first, which[i].second), which[i].first); });
  return states;
}

std::vector<StageState> MakeStageStates(ListKind kind) {
  std::vector<std::pair<ListKind, StagePlan>> which;
  // Results follow the order of kAllStagePlans. Seven plans take one kill and two take two, so a
  // full set costs 11 door runs.
  for (const StagePlan plan : kAllStagePlans) which.emplace_back(kind, plan);
  return MakeStageStates(which);
}

}  // namespace reliability
