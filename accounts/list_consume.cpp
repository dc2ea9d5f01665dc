// Taking an ID out of its list.
#include <string>

#include "accounts/id_lists.h"
#include "accounts/list_change.h"
#include "accounts/list_copy.h"
#include "accounts/recovery_reports.h"
#include "common/file_checks.h"
#include "common/own_names.h"
#include "common/stop_program.h"
#include "common/text_files.h"
#include "platform/dos_files.h"

namespace {

bool IsMissing(uint16_t error) { return error == platform::kDosFileNotFound || error == platform::kDosPathNotFound; }

// Looks for the ID in the list under the lock. A missing list holds
// nothing; one that is there but refused stops the program.
bool ListHolds(const ListFiles& files, std::string_view id) {
  platform::DosHandle handle = -1;
  const uint16_t error =
      platform::Files().Open(files.list.c_str(), platform::kOpenRead | platform::kShareCompatibility, handle);
  if (IsMissing(error)) return false;
  if (error != platform::kDosOk) {
    DropListChange();
    StopOnFileError(error, PathOf(files.list) + " open");
  }
  bool found = false;
  CheckFile(FindIdInList(handle, id, found), ListFileName(files.kind) + " read");
  CloseFile(handle, ListFileName(files.kind) + " close");
  return found;
}

// Stops with nothing spent, the lock let go first.
[[noreturn]] void RefuseTake(uint16_t error, const std::string& where) {
  DropListChange();
  StopOnFileError(error, where);
}

// Writes the list anew from its backup without the ID; answers how many
// entries were left out.
uint32_t RewriteWithout(const ListFiles& files, std::string_view id) {
  const std::string backupLabel = BackupFileName(files.kind);
  TextWriter fresh;
  CreateTextFile(fresh, files.list.c_str());
  uint32_t removed = 0;
  bool copied = false;
  const uint32_t plainEnd = CopyPlainEntriesWithout(files.backup, fresh, id, removed, backupLabel, copied);
  // Every line was plain: nothing is left for the line by line copy.
  if (copied) {
    CommitListCopy(fresh);
    return removed;
  }
  TextReader backup;
  CheckFile(OpenTextForReading(backup, files.backup.c_str()), backupLabel + " open");
  if (plainEnd > 0) {
    // On from a line's start, where no byte-order mark can stand.
    SeekFile(backup.handle, plainEnd, backupLabel + " seek");
    backup.begun = true;
  }
  removed += CopyEntriesWithout(backup, fresh, id);
  if (StoppedAtMark(backup) && CopyRest(backup, &fresh)) {
    RecoveryEvent event;
    event.what = RecoveryEventKind::TailKept;
    event.kind = files.kind;
    event.text = PathOf(files.list) + " holds entries after a Ctrl-Z: they were kept as they were, where no lookup sees them.";
    ReportRecovery(event);
  }
  CloseTextReader(backup);
  // The backup holds the only other copy of every ID: it goes only once the
  // new list and its directory entry are on disk.
  CommitListCopy(fresh);
  return removed;
}

}  // namespace

bool TakeActiveId(ListLookup& look, const Redeemer* redeemer) {
  if (look.answer == LookAnswer::Absent || NoLineCanHold(look.id)) {
    EndLookup(look);
    return false;
  }
  const ListFiles files = look.files;
  const std::string id = look.id;
  const Settlement begun = BeginListChange(files);
  if (begun.error != platform::kDosOk) {
    EndLookup(look);
    StopOnFileError(begun.error, begun.where);
  }
  // A backup that no journal explains was left by an update that did not
  // finish (by an earlier version of the door, or whose journal was lost):
  // it may hold IDs the list lacks, and a sysop must compare the two before
  // anything is spent from this list, or any of its IDs answered as in no
  // list. A link there was never one.
  platform::NameKind backup = platform::NameKind::None;
  if (const uint16_t error = ClearLinkAt(files.backup.c_str(), backup)) {
    EndLookup(look);
    RefuseTake(error, PathOf(files.backup) + " look");
  }
  // What the look found still stands when its file is still the list and
  // nothing is under way; otherwise the list is read again under the lock.
  const bool beside = backup != platform::NameKind::None || CurrentListChange().journalFound;
  bool found = look.answer == LookAnswer::Present && LookStillHolds(look, beside);
  // The look's own open showed the list may be written.
  const bool writableSeen = found && look.writable;
  EndLookup(look);
  if (!found) found = ListHolds(files, id);
  bool backupHolds = false;
  if (!found && backup == platform::NameKind::File) {
    CheckFile(FindIdInFile(files.backup, id, backupHolds), BackupFileName(files.kind) + " read");
  }
  if (backup != platform::NameKind::None && (found || backupHolds)) {
    RefuseTake(platform::kDosAccessDenied,
               ListFileName(files.kind) + ": " + PathOf(files.backup) +
                   " is left from an update that did not finish; compare the two files and delete the wrong one");
  }
  if (!found) {
    DropListChange();
    return false;
  }
  if (!writableSeen) {
    const Settlement writable = CheckListWritable(files);
    if (writable.error != platform::kDosOk) RefuseTake(writable.error, writable.where);
  }

  Journal journal;
  journal.operation = JournalOperation::Consume;
  journal.stage = JournalStage::Taken;
  journal.kind = files.kind;
  journal.id = id;
  if (redeemer != nullptr) {
    journal.callerName = redeemer->callerName;
    journal.userRecord = redeemer->userRecord;
    journal.fileName = redeemer->usersFile;
    journal.before = redeemer->before;
    journal.after = redeemer->after;
  }
  JournalListChange(journal);
  MoveListToBackup();
  // A program that takes no lock may have changed the list between the two
  // passes; only an ID that this rewrite removed was taken.
  if (RewriteWithout(files, id) == 0) {
    MarkListChange(JournalStage::Spending);
    FinishListChange();
    return false;
  }
  return true;
}

void NoteGrantLogged() { CurrentListChange().granted = true; }

void BeginPaidUpgrade() {
  ListChange& change = CurrentListChange();
  if (!change.journalled) return;
  change.granted = true;
  MarkListChange(JournalStage::Upgrading);
}

void NoteUpgradeUnwritten() { CurrentListChange().upgradeUnwritten = true; }

void NoteUpgradeCommitted() { CurrentListChange().upgradeCommitted = true; }

void SettleTakenId() {
  ListChange& change = CurrentListChange();
  if (!change.open || !change.journalled) return;
  // Final from here: a stop now finishes instead of putting the list back.
  if (change.journal.stage == JournalStage::Taken) MarkListChange(JournalStage::Spending);
  // The ID is spent and what it paid for is on disk: the caller has it. A
  // cleaning up that fails now is left, told to the sysop, for the next
  // start, which finds the upgrade on the record and finishes it.
  const Settlement finished = TryFinishListChange();
  if (finished.error != platform::kDosOk) {
    RecoveryEvent event;
    event.what = RecoveryEventKind::CleaningLeft;
    event.kind = change.files.kind;
    event.text = PathOf(change.files.list) + ": ID " + change.journal.id +
                 " is spent and its upgrade is on the record, but cleaning up after it failed at " +
                 finished.where + " (error " + std::to_string(finished.error) +
                 "); its journal is left for the next start to clear.";
    ReportRecovery(event);
  }
}
