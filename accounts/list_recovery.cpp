// Finishing or undoing what a journal records.
#include "accounts/list_recovery.h"

#include "accounts/account_upgrade.h"
#include "accounts/id_lists.h"
#include "accounts/recovery_reports.h"
#include "accounts/redemption_journal.h"
#include "common/file_checks.h"
#include "common/file_presence.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

// "$10" or "$25".
std::string Amount(ListKind kind) { return "$" + NumberText(static_cast<int32_t>(kind)); }

std::string ListLabel(const ListFiles& files) { return platform::ShownName(files.list); }

// Deletes the file when it is there.
uint16_t DeleteIfPresent(const std::string& name) {
  const uint16_t error = platform::Files().Delete(name.c_str());
  return error == platform::kDosFileNotFound ? uint16_t{platform::kDosOk} : error;
}

// Reads record `number` of the named user file without a lock: the record is
// only compared. Answers a file error, or 0 with the record.
uint16_t ReadUserRecordAt(const std::string& name, int32_t number, UserRecord& user) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk) return error;
  uint32_t position = 0;
  const int64_t offset = UserRecordOffset(number);
  error = service.Seek(handle, static_cast<int32_t>(offset), platform::SeekOrigin::Start, position);
  uint16_t got = 0;
  if (error == platform::kDosOk) {
    uint16_t done = 0;
    do {
      error = service.Read(handle, reinterpret_cast<char*>(&user) + got,
                           static_cast<uint16_t>(kUserRecordSize - got), done);
      got = static_cast<uint16_t>(got + done);
    } while (error == platform::kDosOk && done != 0 && got < kUserRecordSize);
  }
  const uint16_t closed = service.Close(handle);
  if (error == platform::kDosOk) error = closed;
  // A record that is not wholly there was never written whole.
  if (error == platform::kDosOk && got != kUserRecordSize) user = UserRecord{};
  return error;
}

// The backup back in the list's place; whatever stands under the list's
// name (a new list, whole or in part) goes first.
uint16_t PutBackupBack(const ListFiles& files, std::string& where) {
  if (!NameExists(files.backup)) return platform::kDosOk;
  uint16_t error = DeleteIfPresent(files.list);
  if (error != platform::kDosOk) {
    where = ListLabel(files) + " delete";
    return error;
  }
  error = platform::Files().Rename(files.backup.c_str(), files.list.c_str());
  if (error == platform::kDosOk) error = platform::Files().CommitDirectory(files.list.c_str());
  if (error != platform::kDosOk) where = platform::ShownName(files.backup) + " rename";
  return error;
}

// The backup deleted, for a change that is final.
uint16_t DropBackup(const ListFiles& files, std::string& where) {
  uint16_t error = DeleteIfPresent(files.backup);
  if (error == platform::kDosOk) error = platform::Files().CommitDirectory(files.backup.c_str());
  if (error != platform::kDosOk) where = platform::ShownName(files.backup) + " delete";
  return error;
}

// Cuts the list back to the length it had before an append began.
uint16_t CutListBack(const ListFiles& files, uint32_t length, std::string& where) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(files.list.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle);
  if (error == platform::kDosFileNotFound) return platform::kDosOk;
  if (error == platform::kDosOk) {
    uint32_t size = 0;
    error = service.Seek(handle, 0, platform::SeekOrigin::End, size);
    uint32_t position = 0;
    uint16_t done = 0;
    if (error == platform::kDosOk && size > length) {
      error = service.Seek(handle, static_cast<int32_t>(length), platform::SeekOrigin::Start, position);
      if (error == platform::kDosOk) error = service.Write(handle, "", 0, done);
      if (error == platform::kDosOk) error = service.Commit(handle);
    }
    const uint16_t closed = service.Close(handle);
    if (error == platform::kDosOk) error = closed;
  }
  if (error != platform::kDosOk) where = ListLabel(files) + " cut";
  return error;
}

bool reportRepairs = true;

void Report(RecoveryEventKind what, const Journal& journal, const std::string& text) {
  if (!reportRepairs) return;
  RecoveryEvent event;
  event.what = what;
  event.kind = journal.kind;
  event.callerName = journal.callerName;
  event.id = journal.id;
  event.text = text;
  ReportRecovery(event);
}

// A redemption's journal: the record tells whether the upgrade is on disk.
uint16_t SettleRedemption(const ListFiles& files, const Journal& journal, std::string& where) {
  bool upgraded = journal.stage == JournalStage::Upgraded;
  if (!upgraded && journal.userRecord >= 0) {
    UserRecord stored{};
    const uint16_t error = ReadUserRecordAt(journal.fileName, journal.userRecord, stored);
    if (error != platform::kDosOk) {
      where = platform::ShownName(journal.fileName) + " read";
      return error;
    }
    upgraded = UpgradeIsOnRecord(stored, journal.after);
  }
  const uint16_t error = upgraded ? DropBackup(files, where) : PutBackupBack(files, where);
  if (error != platform::kDosOk) return error;
  if (const uint16_t deleted = DeleteJournal(files)) {
    where = platform::ShownName(files.journal) + " delete";
    return deleted;
  }
  const std::string who = journal.callerName.empty() ? "a consume" : journal.callerName;
  if (upgraded) {
    Report(RecoveryEventKind::IdKeptSpent, journal,
           ListLabel(files) + ": ID " + journal.id + " of " + who + " (" + Amount(journal.kind) +
               ") was upgraded before the door stopped; it stays spent.");
  } else {
    Report(RecoveryEventKind::IdReturned, journal,
           ListLabel(files) + ": ID " + journal.id + " of " + who + " (" + Amount(journal.kind) +
               ") was taken but not upgraded before the door stopped; it is back in the list.");
  }
  return platform::kDosOk;
}

// A merge's journal: the delivered list tells whether it finished. A file
// of that name that is not the one the journal describes is a new
// delivery, which came after the merge deleted the old one.
uint16_t SettleMerge(const ListFiles& files, const Journal& journal, std::string& where) {
  bool deliveredThere = NameExists(journal.fileName);
  uint16_t error = platform::kDosOk;
  if (deliveredThere) {
    uint32_t size = 0;
    uint32_t print = 0;
    error = FingerprintFile(journal.fileName, size, print);
    if (error != platform::kDosOk) {
      where = platform::ShownName(journal.fileName) + " read";
      return error;
    }
    deliveredThere = size == journal.deliveredSize && print == journal.deliveredPrint;
  }
  if (deliveredThere) {
    error = journal.method == MergeMethod::Rewrite ? PutBackupBack(files, where)
                                                    : CutListBack(files, journal.oldLength, where);
  } else {
    error = DropBackup(files, where);
  }
  if (error != platform::kDosOk) return error;
  if (const uint16_t deleted = DeleteJournal(files)) {
    where = platform::ShownName(files.journal) + " delete";
    return deleted;
  }
  const std::string delivered = platform::ShownName(journal.fileName);
  if (deliveredThere) {
    Report(RecoveryEventKind::MergeUndone, journal,
           ListLabel(files) + ": the merge of " + delivered +
               " did not finish; the list is as before and the delivered list will be merged again.");
  } else {
    Report(RecoveryEventKind::MergeFinished, journal,
           ListLabel(files) + ": the merge of " + delivered + " had finished; its record is cleared.");
  }
  return platform::kDosOk;
}

}  // namespace

uint16_t RecoverListFiles(const ListFiles& files, std::string& where, bool report) {
  reportRepairs = report;
  // A temporary record was never in force: what it was to begin had not begun.
  if (NameExists(files.journalTemp)) {
    uint16_t error = platform::Files().Delete(files.journalTemp.c_str());
    if (error == platform::kDosOk) error = platform::Files().CommitDirectory(files.journalTemp.c_str());
    if (error != platform::kDosOk) {
      where = platform::ShownName(files.journalTemp) + " delete";
      return error;
    }
  }
  Journal journal;
  uint16_t error = platform::kDosOk;
  const JournalState state = ReadJournal(files, journal, error);
  if (state == JournalState::Absent) return platform::kDosOk;
  if (state == JournalState::Damaged) {
    where = platform::ShownName(files.journal) + " read";
    return error != platform::kDosOk ? error : uint16_t{platform::kDosReadFault};
  }
  return journal.stage == JournalStage::Merging ? SettleMerge(files, journal, where)
                                                : SettleRedemption(files, journal, where);
}

void RecoverOrStop(const ListFiles& files) {
  std::string where;
  CheckFile(RecoverListFiles(files, where), where);
}

void RecoverIdLists() {
  for (ListKind kind : {ListKind::Ten, ListKind::TwentyFive}) {
    // A name that cannot be resolved is refused, with its report, by the
    // first operation that needs the list.
    ListFiles files;
    if (TryResolveListFiles(kind, files) != 0) continue;
    if (!NameExists(files.journal) && !NameExists(files.journalTemp)) continue;
    ListLock lock = LockListFile(files.lock);
    RecoverOrStop(files);
    UnlockListKind(lock);
  }
}
