// The guarded rewrite of a kind's list.
#include "accounts/list_change.h"

#include "common/file_checks.h"
#include "common/own_names.h"
#include "common/stop_program.h"
#include "platform/dos_files.h"

namespace {

ListChange change;

// The journal is closed before anything removes it: a network file system
// keeps a file removed while open under a name of its own until it closes.
void CloseKeptJournal() {
  if (change.journalHandle >= 0) platform::Files().Close(change.journalHandle);
  change.journalHandle = -1;
}

// Run when the program stops with a change open: see list_change.h.
void SettleChangeOnStop() {
  if (!change.open) return;
  change.open = false;
  CloseKeptJournal();
  if (change.journalled) {
    change.journalled = false;
    Journal& journal = change.journal;
    if (journal.operation == JournalOperation::Merge) {
      UndoOwnMerge(change.files, journal);
    } else if (journal.stage == JournalStage::Taken) {
      SettleOwnConsume(change.files, journal, JournalStage::Returning, true, change.granted);
    } else if (journal.stage == JournalStage::Upgrading) {
      if (change.upgradeCommitted) {
        SettleOwnConsume(change.files, journal, JournalStage::Spending, false, false);
      } else if (change.upgradeUnwritten) {
        SettleOwnConsume(change.files, journal, JournalStage::Returning, true, true);
      }
    } else {
      SettleOwnConsume(change.files, journal, journal.stage, false, false);
    }
  }
  UnlockList(change.lock);
}

}  // namespace

ListChange& CurrentListChange() { return change; }

Settlement BeginListChange(const ListFiles& files) {
  static bool registered = false;
  if (!registered) {
    RegisterExitHandler(SettleChangeOnStop);
    registered = true;
  }
  change = ListChange{};
  change.files = files;
  if (const uint16_t error = LockListFileOr(files.lock, true, change.lock)) {
    return {error, PathOf(files.lock) + " lock"};
  }
  change.open = true;
  const Settlement settled = SettleListFiles(files);
  change.journalFound = settled.journalFound;
  if (settled.error != platform::kDosOk) DropListChange();
  return settled;
}

Settlement CheckListWritable(const ListFiles& files) {
  platform::DosHandle handle = -1;
  const uint16_t error =
      platform::Files().Open(files.list.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle);
  if (error == platform::kDosOk) {
    platform::Files().Close(handle);
    return {};
  }
  // Only a refusal needs the attribute, to say which it was.
  uint16_t attributes = 0;
  if (platform::Files().GetAttributes(files.list.c_str(), attributes) != platform::kDosOk) return {};
  const std::string path = PathOf(files.list);
  if ((attributes & platform::kAttrReadOnly) != 0) {
    return {platform::kDosAccessDenied, path + " is read-only: the door may not change it"};
  }
  return {error, path + " cannot be opened for writing"};
}

void JournalListChange(Journal journal) {
  change.journal = std::move(journal);
  // From the journal on, a stop settles the change; a journal that is only
  // half put in place is cleared the same way.
  change.journalled = true;
  CheckFile(WriteJournal(change.files, change.journal, &change.journalHandle),
            PathOf(change.files.journal) + " write");
}

void MoveListToBackup() {
  const std::string where = ListFileName(change.files.kind) + " rename";
  const uint16_t moved = platform::Files().Rename(change.files.list.c_str(), change.files.backup.c_str());
  if (moved != platform::kDosAccessDenied) {
    CheckFile(moved, where);
    return;
  }
  // The rename never replaces a name. A link at the backup's name was never
  // the door's: it goes, and the rename is tried again. Anything else there
  // was refused before the journal, so any other refusal is the rename's own.
  bool removed = false;
  CheckFile(RemoveLinkAt(change.files.backup.c_str(), removed), PathOf(change.files.backup) + " look");
  if (!removed) CheckFile(moved, where);
  RenameFile(change.files.list.c_str(), change.files.backup.c_str(), where);
}

void CommitListCopy(TextWriter& list) {
  const std::string label = ListFileName(change.files.kind);
  CommitTextFile(list, label);
  CloseTextWriter(list);
  CommitDirectoryEntry(change.files.list.c_str(), label);
}

void MarkListChange(JournalStage stage) {
  CheckFile(MarkJournalStage(change.files, change.journal, stage, 0, change.journalHandle),
            PathOf(change.files.journal) + " write");
}

Settlement TryFinishListChange() {
  const ListFiles& files = change.files;
  CloseKeptJournal();
  Settlement finished;
  // The backup, when the change made one, holds the only other copy of the
  // IDs: it goes, on disk, before the journal that explains it.
  if (change.journal.operation == JournalOperation::Consume || change.journal.method == MergeMethod::Rewrite) {
    uint16_t error = RemoveOwnFile(files.backup.c_str());
    if (error == platform::kDosOk) error = platform::Files().CommitDirectory(files.backup.c_str());
    if (error != platform::kDosOk) finished = {error, BackupFileName(files.kind) + " delete"};
  }
  if (finished.error == platform::kDosOk) {
    if (const uint16_t error = DeleteJournal(files)) finished = {error, JournalFileName(files.kind) + " delete"};
  }
  change.journalled = false;
  DropListChange();
  return finished;
}

void FinishListChange() {
  const Settlement finished = TryFinishListChange();
  if (finished.error != platform::kDosOk) StopOnFileError(finished.error, finished.where);
}

void DropListChange() {
  CloseKeptJournal();
  change.open = false;
  UnlockList(change.lock);
}
