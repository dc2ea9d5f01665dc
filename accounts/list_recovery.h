// Putting a kind's list right after a change that did not finish: the
// journal beside the list says what was in progress, and the files say how
// far it got.
//
// - A consume taken but whose upgrade was never begun: the backup, which
//   still holds the ID, becomes the list again.
// - A consume whose upgrade may have reached the record: the record
//   decides, by what the upgrade itself wrote (accounts/upgrade_trace.h).
//   Once the upgrade is there the ID stays spent, whatever the BBS or
//   another node wrote into the record since.
// - A merge whose delivered list is still there: undone (the list cut back,
//   or its backup put back), so that the delivered list is merged afresh.
//   A merge whose delivered list is gone: finished.
//
// The decision is written into the journal before anything is changed,
// and a redemption's log line is on disk before the journal goes, so a
// repair stopped on the way is finished the same way by the next one, and
// its line is written once. A stage is confirmed against the files before
// it is acted on. A damaged journal is never acted on: its list is refused,
// with the journal's path and how it is damaged, and the other list is
// served as before.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/list_files.h"
#include "accounts/list_journal.h"

// The outcome of settling a kind's files.
struct Settlement {
  uint16_t error = 0;  // 0: nothing is in progress beside the list any more
  std::string where;   // where the error happened, or why the list is refused
  bool journalFound = false;  // a journal stood beside the list and was settled
};

// Settles what the kind's journal records; the caller holds the kind's
// lock. Links at the journal's names are removed, with a report, first.
Settlement SettleListFiles(const ListFiles& files);

// Settles a consume this process took, to the decision it made itself
// (Returning or Spending), for a stop on the way. With logLine the
// redemption's line goes to the log; with report off nothing is told.
Settlement SettleOwnConsume(const ListFiles& files, Journal& journal, JournalStage decision, bool report,
                            bool logLine);

// Undoes a merge this process began, for a stop on the way; nothing is told.
Settlement UndoOwnMerge(const ListFiles& files, const Journal& journal);

// The same as SettleListFiles, stopping on any error or refusal.
void SettleOrStop(const ListFiles& files);

// At the start of a run: each kind whose journal (or its temporary) is
// there is settled when no live node holds the kind's lock; a live node's
// work is its own to settle. A list that cannot be put right is reported
// and refused, and the run goes on.
void RecoverIdLists();

// Before the caller's record is upgraded: every journal of either list that
// names the record is settled first, under that list's lock. The caller
// holds the record's lock, so no new one can appear meanwhile.
// A kind's files resolved already (by a look of this redemption) are given
// in `resolved`, by kind; one whose list name is empty is resolved here.
void SettleJournalsNaming(const std::string& usersFile, int32_t userRecord, const ListFiles* const resolved[2] = nullptr);

// Tells the sysop that the kind's list is refused and why, once a run for
// each cause.
void ReportRefusal(const ListFiles& files, const Settlement& refusal);
