// What must hold after any run of the door, however it ended: no ID lost,
// none redeemable twice, none made up; USERS.DAT either as it was or with
// the caller's record wholly upgraded to the level of the ID's kind and
// every other byte as it was; the log's earlier lines kept and at most one
// new line, for the ID that was looked up; every file the door only reads
// unchanged.
//
// Where an ID is: the list of its kind, or the backup of that list while a
// backup is there (a consume that stopped half way leaves the backup as
// the complete old list, and the list beside it is an unfinished copy), or
// the delivered list of its kind.
#pragma once

#include <string>
#include <vector>

#include "test_bbs.h"

namespace reliability {

// The kind of ID the caller typed, by the list it stood in before the run.
enum class IdKind { Ten, TwentyFive, Unknown };

const char* IdKindName(IdKind kind);

// The BBS before the run and USERS.DAT as each kind of grant may leave it
// (more than one form when a run may cross midnight, which moves the
// expiry date).
struct Baseline {
  BbsState before;
  std::vector<std::string> usersAfter10;
  std::vector<std::string> usersAfter25;
};

// Which invariant a problem breaks.
enum class Breach {
  Ending,             // the process did not end as it must
  UserFile,           // USERS.DAT neither as it was nor wholly upgraded, or upgraded wrongly
  IdLost,             // an ID is in none of its places and was not granted
  IdRedeemableAgain,  // a granted ID still stands where it can be redeemed
  IdMadeUp,           // an entry that was not there before
  Log,                // the log lost lines or gained wrong ones
  OtherFile,          // a file the door only reads changed, or a stray file appeared
  IdTwice,            // an ID stands in two places, or twice in one list
  Recovery,           // after a kill the next start did not recover by itself: a leftover
                      // stops redemptions or needs the sysop's decision
};

// The name of an invariant, for failure reports and the figures.
const char* BreachName(Breach breach);

// One invariant that does not hold.
struct Problem {
  Breach breach;
  std::string text;
  bool aboutTypedId = false;  // the problem concerns the ID the caller typed
};

// The findings of one check.
struct Verdict {
  std::vector<Problem> problems;  // invariants that do not hold; empty when all do
  bool granted = false;               // USERS.DAT holds the upgrade
  std::string logResult;              // the result of the run's log line; empty when none
  // IDs that stand both in a list and in the delivered list of their kind:
  // a merge stopped after it wrote the list and before it deleted the
  // delivered file. Each stays redeemable once (a consume removes every
  // copy), but it stands twice.
  int idsInListAndDelivered = 0;
  bool backupLeft = false;  // a consume stopped half way

  bool Holds() const { return problems.empty(); }
  std::string Text() const;
};

// Checks the files after a run in which the caller typed `typedId` (empty
// when the run never came to the ID, or the caller typed none).
Verdict CheckFiles(const Baseline& baseline, const BbsState& after, const std::string& typedId);

// The kind of an ID by the lists of a state.
IdKind KindOf(const BbsState& state, const std::string& id);

// After a kill or a power cut.
//
// The door was stopped dead in a run in which the caller typed an ID, and
// left the files `afterCut`. Then it was started again, each time with the
// caller typing the same ID, until the ID was granted and found INVALID once
// more (or, for an ID in no list, found INVALID). What must hold: the ID was
// granted exactly once, before the cut with its upgrade on disk or by the
// first run after it; each run after the cut ended normally and showed its
// result; USERS.DAT at every point as it was or with the caller's record
// wholly upgraded once; the log only grew and kept its earlier lines, and a
// grant made after the cut has its VALID line; at the end every other ID
// of the BBS stands exactly once in the list of its kind (a delivered list
// merged by then), no entry appears that was never there, no list backup,
// delivered list or stray file remains (records the door keeps beside a
// list, ACTIVEnn.* of other extensions, and a kept ZUNAnn.EOF may), and the
// files the door only reads are as they were.
struct RunAfterCut {
  bool endedNormally = false;  // within its bound, exit code 0
  std::string endText;
  // What the caller was shown: "$10", "$25", "INVALID" or "" for no result.
  std::string shown;
  BbsState after;
};

Verdict CheckRecovery(const Baseline& baseline, const BbsState& afterCut, const std::vector<RunAfterCut>& runs,
                      const std::string& typedId);

}  // namespace reliability
