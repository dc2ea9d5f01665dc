// One change of a kind's list, a merge or a consume, as one guarded
// rewrite from its lock to its settling:
//
//   lock     the kind's lock, waited for
//   settle   whatever an earlier change left beside the list is put right
//   journal  what is about to happen, on disk before the first change
//   backup   for a rewrite, the list is renamed to its backup
//   write    the new list (or, for an append, the list itself)
//   commit   the list and its directory entry on disk
//   settle   the change made final: backup and journal gone, lock let go
//
// The process has one change at a time, and the exit handler knows it: a
// stop in the middle settles it at once as far as this process can know
// (a merge undone, a consume whose upgrade was never begun put back, one
// whose upgrade is on disk finished). A consume whose upgrade was begun
// but is not known to be on disk (a failed write or commit proves nothing,
// and neither does reading the record back) is left as it stands, journal
// and backup with it, for a later start to settle from the record; one
// whose write failed before a byte of it was written is put back.
#pragma once

#include <cstdint>

#include "accounts/list_files.h"
#include "accounts/list_journal.h"
#include "accounts/list_lock.h"
#include "accounts/list_recovery.h"
#include "common/text_files.h"

struct ListChange {
  ListFiles files;
  ListLock lock;
  Journal journal;
  bool open = false;              // the lock is held for it
  bool journalFound = false;      // the lock's settling found an earlier change's journal
  platform::DosHandle journalHandle = -1;  // its journal, kept open from its writing
  bool journalled = false;        // its journal stands: a stop settles it
  bool granted = false;           // a consume: the grant's log line may be in the log
  bool upgradeCommitted = false;  // a consume: its upgrade is on disk
  bool upgradeUnwritten = false;  // a consume: its upgrade's write failed with nothing written
};

// The process's change.
ListChange& CurrentListChange();

// Takes the kind's lock, waiting for it, and settles what stands beside
// the list. A list that cannot be put right is answered as a refusal, with
// nothing held.
Settlement BeginListChange(const ListFiles& files);
// The list must be one the door may change: a read-only list, or one that
// cannot be opened for writing, is answered as a refusal naming its path
// and the cause. A missing list may be made.
Settlement CheckListWritable(const ListFiles& files);
// Writes the journal; from here a stop settles the change. A failure is an
// unexpected file error.
void JournalListChange(Journal journal);
// Renames the list to its backup.
void MoveListToBackup();
// Puts the new or grown list and its directory entry on disk, and closes it.
void CommitListCopy(TextWriter& list);
// Moves the journal to a later stage, on disk.
void MarkListChange(JournalStage stage);
// Makes the change final: the backup (when there) and the journal go, and
// the lock is let go.
void FinishListChange();
// The same without the stop: a failure is answered, with the journal left
// where it stands (its change already final) and the lock let go.
Settlement TryFinishListChange();
// Lets go of a change that wrote nothing.
void DropListChange();
