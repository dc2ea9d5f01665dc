// A journal at each of its stages, as real runs of the door leave it: a
// redemption on a fresh BBS killed by strace just past the point where the
// journal took that stage, and for a settled stage the next start killed
// just after it wrote its decision into the journal. What the kill left,
// the journal and every file beside it, is kept as a picture that any
// number of fresh BBS can be given.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "accounts/list_files.h"
#include "crash_runs.h"
#include "test_bbs.h"

namespace reliability {

// The stage bytes of the journal's format.
enum class StageByte : uint8_t { Merging = 0x0F, Taken = 0x33, Upgrading = 0x55, Returning = 0x99, Spending = 0xAA };

// Where the journal's stage byte stands.
inline constexpr size_t kStageOffset = 9;
// The size of the journal the door writes.
inline constexpr size_t kJournalSize = 7319;

// The states of the journal of one kind's list, each left by real runs.
enum class StagePlan {
  MergeDeliveredThere,  // a merge killed before its delivered list was deleted
  MergeDeliveredGone,   // a merge killed after it, before its journal went
  // The same for a merge through the backup, into a list that holds
  // entries after a Ctrl-Z: killed before the delivered list went, and
  // after it, as the backup was about to go.
  RewriteDeliveredThere,
  RewriteDeliveredGone,
  Taken,                // a consume at Taken, the grant's VALID line on disk
  UpgradingUnwritten,   // a consume at Upgrading, the caller's record not written
  UpgradingWritten,     // the same with the record written
  Returning,            // the next start of Taken killed just after it marked Returning
  Spending,             // the next start of UpgradingWritten killed just after it marked Spending
};
inline constexpr StagePlan kAllStagePlans[] = {
    StagePlan::MergeDeliveredThere, StagePlan::MergeDeliveredGone, StagePlan::RewriteDeliveredThere,
    StagePlan::RewriteDeliveredGone, StagePlan::Taken,             StagePlan::UpgradingUnwritten,
    StagePlan::UpgradingWritten,     StagePlan::Returning,          StagePlan::Spending};

struct StageState {
  StagePlan plan{};
  std::string name;  // "Taken, its VALID line on disk", ...
  StageByte stage = StageByte::Taken;
  ListKind kind = ListKind::Ten;
  std::string id;         // the ID the caller typed in the run that left it
  bool upgraded = false;  // USERS.DAT holds the upgrade
  BbsState pristine;      // the BBS before the runs that left it
  DiskPicture picture;    // the BBS as the kill left it
  BbsState state;
  std::string journal;  // the journal's bytes
  std::string made;     // how it was made, for failure reports
  int runs = 0;         // door runs it took
  std::string problem;  // empty when it was made as planned
};

// The states asked for, made side by side; each takes up to two door runs,
// one after the other.
std::vector<StageState> MakeStageStates(const std::vector<std::pair<ListKind, StagePlan>>& which);
// Every state of the kind.
std::vector<StageState> MakeStageStates(ListKind kind);

// "ACTIVE10.JNL" and the like.
std::string JournalName(ListKind kind);

// The ID a state's redemption typed: a $10 or a $25 ID of the default BBS.
std::string StageId(ListKind kind);

}  // namespace reliability
