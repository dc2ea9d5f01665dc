// Finishing or undoing what a journal records.
#include "accounts/list_recovery.h"

#include <vector>

#include "accounts/list_copy.h"
#include "accounts/list_lock.h"
#include "accounts/merge_tail.h"
#include "accounts/recovery_reports.h"
#include "accounts/upgrade_trace.h"
#include "common/file_checks.h"
#include "common/own_names.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

std::string ListLabel(const ListFiles& files) { return PathOf(files.list); }

Settlement Failed(uint16_t error, std::string where) { return Settlement{error, std::move(where)}; }

// What stands at a name, links not followed; None on a failed look.
platform::NameKind KindAt(const std::string& name) {
  platform::NameKind kind = platform::NameKind::None;
  platform::Files().Inspect(name.c_str(), kind);
  return kind;
}

// Reads record `number` of the named user file without a lock: no door
// writes it while the journal that names it stands, and the journal's lock
// is held. Answers a file error, or 0 with `whole` telling whether the
// record is wholly in the file.
uint16_t ReadUserRecordAt(const std::string& name, int32_t number, UserRecord& user, bool& whole) {
  whole = false;
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk) return error;
  uint32_t position = 0;
  const int64_t offset = UserRecordOffset(number);
  if (offset < 0 || offset + kUserRecordSize > int64_t{INT32_MAX}) {
    service.Close(handle);
    return platform::kDosOk;
  }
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
  whole = error == platform::kDosOk && got == kUserRecordSize;
  return error;
}

// The backup back in the list's place; whatever stands under the list's
// name (a new list, whole or in part, written by the change) goes first.
uint16_t PutBackupBack(const ListFiles& files, std::string& where) {
  if (KindAt(files.backup) == platform::NameKind::None) return platform::kDosOk;
  uint16_t error = RemoveOwnFile(files.list.c_str());
  if (error != platform::kDosOk) {
    where = ListLabel(files) + " delete";
    return error;
  }
  error = platform::Files().Rename(files.backup.c_str(), files.list.c_str());
  if (error == platform::kDosOk) error = platform::Files().CommitDirectory(files.list.c_str());
  if (error != platform::kDosOk) where = PathOf(files.backup) + " rename";
  return error;
}

// The backup deleted, whatever its mode, for a change that is final.
uint16_t DropBackup(const ListFiles& files, std::string& where) {
  uint16_t error = RemoveOwnFile(files.backup.c_str());
  if (error == platform::kDosOk) error = platform::Files().CommitDirectory(files.backup.c_str());
  if (error != platform::kDosOk) where = PathOf(files.backup) + " delete";
  return error;
}

// Cuts the list back to the length it had before an append of the
// delivered list began. A list no longer than that has nothing of the merge
// in it, and is not opened for writing. What follows that length must be
// the delivered lines: anything else was written by another node after a
// length this one saw wrongly, and is never cut away.
uint16_t CutListBack(const ListFiles& files, uint32_t length, const std::string& delivered, std::string& where) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(files.list.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error == platform::kDosFileNotFound) return platform::kDosOk;
  uint32_t size = 0;
  if (error == platform::kDosOk) {
    error = service.Seek(handle, 0, platform::SeekOrigin::End, size);
    const uint16_t closed = service.Close(handle);
    if (error == platform::kDosOk) error = closed;
  }
  if (error == platform::kDosOk && size > length) {
    bool ours = false;
    error = TailIsDelivered(files.list, length, delivered, ours);
    if (error != platform::kDosOk) {
      where = ListLabel(files) + " read";
      return error;
    }
    if (!ours) {
      where = ListLabel(files) + " holds lines after its first " + NumberText(static_cast<int32_t>(length)) +
              " bytes that the merge of " + PathOf(delivered) +
              " did not write; the door does not act on it. Compare the two lists";
      return platform::kDosAccessDenied;
    }
    error = service.Open(files.list.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle);
    if (error == platform::kDosOk) {
      uint32_t position = 0;
      uint16_t done = 0;
      error = service.Seek(handle, static_cast<int32_t>(length), platform::SeekOrigin::Start, position);
      if (error == platform::kDosOk) error = service.Write(handle, "", 0, done);
      if (error == platform::kDosOk) error = service.Commit(handle);
      const uint16_t closed = service.Close(handle);
      if (error == platform::kDosOk) error = closed;
    }
  }
  if (error != platform::kDosOk) where = ListLabel(files) + " cut";
  return error;
}

// Tells an event; answers the reporter's error with its place.
Settlement Tell(RecoveryEventKind what, const Journal& journal, const std::string& text, bool logLine) {
  RecoveryEvent event;
  event.what = what;
  event.kind = journal.kind;
  event.callerName = journal.callerName;
  event.id = journal.id;
  event.text = text;
  event.logLine = logLine && !journal.callerName.empty();
  event.logMark = journal.logMark;
  const uint16_t error = ReportRecovery(event);
  return error != platform::kDosOk ? Failed(error, "ZUNA_LOG.TXT write") : Settlement{};
}

// What a consume's journal settles to: Returning or Spending, and whether
// the record left that unclear.
Settlement DecideConsume(const Journal& journal, JournalStage& decision, bool& unclear) {
  unclear = false;
  decision = journal.stage;
  if (journal.stage == JournalStage::Returning || journal.stage == JournalStage::Spending) return {};
  if (journal.stage == JournalStage::Taken) {
    // The upgrade is begun only once its stage is on disk: none was written.
    decision = JournalStage::Returning;
    return {};
  }
  // Upgrading: the record may hold the upgrade.
  if (journal.userRecord < 0) {
    decision = JournalStage::Returning;
    return {};
  }
  UserRecord stored{};
  bool whole = false;
  const uint16_t error = ReadUserRecordAt(journal.fileName, journal.userRecord, stored, whole);
  if (error != platform::kDosOk) return Failed(error, PathOf(journal.fileName) + " read");
  if (!whole) {
    return Failed(platform::kDosReadFault, PathOf(journal.fileName) + " holds no record " +
                                               NumberText(journal.userRecord) + " to tell whether ID " +
                                               journal.id + " was upgraded");
  }
  const UpgradeEvidence evidence = journal.version == 1 ? WeighUpgradeWithoutBefore(journal.after, stored)
                                                        : WeighUpgrade(journal.before, journal.after, stored);
  decision = evidence == UpgradeEvidence::NotWritten ? JournalStage::Returning : JournalStage::Spending;
  unclear = evidence == UpgradeEvidence::Unclear;
  return {};
}

// Carries out a consume's decision, which the journal already holds: the
// files first, then the report and its log line, then the journal goes.
Settlement ActOnConsume(const ListFiles& files, const Journal& journal, bool report, bool logLine, bool unclear) {
  std::string where;
  const std::string who = journal.callerName.empty() ? "a consume" : journal.callerName;
  const std::string what = "ID " + journal.id + " of " + who + " (" + AmountText(journal.kind) + ")";
  const platform::NameKind backup = KindAt(files.backup);
  if (journal.stage == JournalStage::Returning) {
    if (backup == platform::NameKind::File) {
      // The backup is the list as the consume found it: it holds the ID.
      bool holds = false;
      const uint16_t error = FindIdInFile(files.backup, journal.id, holds);
      if (error != platform::kDosOk) return Failed(error, PathOf(files.backup) + " read");
      if (!holds) {
        return Failed(platform::kDosReadFault, PathOf(files.backup) + " does not hold ID " + journal.id + " that " +
                                                   PathOf(files.journal) + " took; the door does not act on it");
      }
    }
    if (const uint16_t error = PutBackupBack(files, where)) return Failed(error, where);
  } else {
    if (backup != platform::NameKind::None && KindAt(files.list) != platform::NameKind::File) {
      return Failed(platform::kDosFileNotFound, ListLabel(files) + " is missing beside its backup " +
                                                    PathOf(files.backup) + "; the door does not act on it");
    }
    if (const uint16_t error = DropBackup(files, where)) return Failed(error, where);
  }
  if (report) {
    std::string text;
    if (journal.stage == JournalStage::Returning) {
      text = ListLabel(files) + ": " + what + " was taken but not upgraded before the door stopped; it is back in the list.";
    } else if (unclear) {
      text = ListLabel(files) + ": " + what + " was being upgraded when the door stopped, and record " +
             NumberText(journal.userRecord) + " of " + PathOf(journal.fileName) +
             " has changed since where the upgrade writes; the ID stays spent. Check that record.";
    } else {
      text = ListLabel(files) + ": " + what + " was upgraded before the door stopped; it stays spent.";
    }
    const RecoveryEventKind kind =
        journal.stage == JournalStage::Returning ? RecoveryEventKind::IdReturned : RecoveryEventKind::IdKeptSpent;
    Settlement told = Tell(kind, journal, text, logLine);
    // The journal stays until the line is on disk: the next repair writes it.
    if (told.error != platform::kDosOk) return told;
  }
  if (const uint16_t error = DeleteJournal(files)) return Failed(error, PathOf(files.journal) + " delete");
  return {};
}

// The journal holds the decision before anything is acted on, with where
// the log ended, so that a repair stopped on the way ends the same way.
Settlement RecordDecision(const ListFiles& files, Journal& journal, JournalStage decision) {
  if (journal.stage == decision) return {};
  const uint16_t error = MarkJournalStage(files, journal, decision, CurrentLogMark());
  return error != platform::kDosOk ? Failed(error, PathOf(files.journal) + " write") : Settlement{};
}

Settlement SettleConsume(const ListFiles& files, Journal& journal) {
  JournalStage decision = journal.stage;
  bool unclear = false;
  Settlement settled = DecideConsume(journal, decision, unclear);
  if (settled.error != platform::kDosOk) return settled;
  settled = RecordDecision(files, journal, decision);
  if (settled.error != platform::kDosOk) return settled;
  return ActOnConsume(files, journal, true, true, unclear);
}

// A merge's journal: the delivered list tells whether it finished. A file
// of that name that is not the one the journal describes is a new
// delivery, which came after the merge deleted the old one.
Settlement SettleMerge(const ListFiles& files, const Journal& journal, bool report) {
  bool deliveredThere = KindAt(journal.fileName) == platform::NameKind::File;
  std::string where;
  uint16_t error = platform::kDosOk;
  if (deliveredThere) {
    uint32_t size = 0;
    uint32_t print = 0;
    error = FingerprintFile(journal.fileName, size, print);
    // Gone since the look, or stale: another node finished the merge.
    if (error == platform::kDosFileNotFound) {
      deliveredThere = false;
      error = platform::kDosOk;
    }
    if (error != platform::kDosOk) return Failed(error, PathOf(journal.fileName) + " read");
    deliveredThere = deliveredThere && size == journal.deliveredSize && print == journal.deliveredPrint;
  }
  if (deliveredThere) {
    error = journal.method == MergeMethod::Rewrite ? PutBackupBack(files, where)
                                                    : CutListBack(files, journal.oldLength, journal.fileName, where);
  } else if (journal.method == MergeMethod::Rewrite) {
    // Only a merge that rewrote the list made a backup.
    if (KindAt(files.backup) != platform::NameKind::None && KindAt(files.list) != platform::NameKind::File) {
      return Failed(platform::kDosFileNotFound, ListLabel(files) + " is missing beside its backup " +
                                                    PathOf(files.backup) + "; the door does not act on it");
    }
    error = DropBackup(files, where);
  }
  if (error != platform::kDosOk) return Failed(error, where);
  if (const uint16_t deleted = DeleteJournal(files)) return Failed(deleted, PathOf(files.journal) + " delete");
  if (!report) return {};
  const std::string delivered = PathOf(journal.fileName);
  if (deliveredThere) {
    Tell(RecoveryEventKind::MergeUndone, journal,
         ListLabel(files) + ": the merge of " + delivered +
             " did not finish; the list is as before and the delivered list will be merged again.",
         false);
  } else {
    Tell(RecoveryEventKind::MergeFinished, journal,
         ListLabel(files) + ": the merge of " + delivered + " had finished; its journal is cleared.", false);
  }
  return {};
}

// Clears what stands at the journal's temporary name: a journal that was
// never put in place, or a link, which is removed and reported. journal
// tells what then stands at the journal's own name.
Settlement ClearJournalNames(const ListFiles& files, platform::NameKind& journal) {
  journal = platform::NameKind::None;
  platform::NameKind kind = platform::NameKind::None;
  uint16_t error = ClearLinkAt(files.journal.c_str(), journal);
  if (error == platform::kDosOk) error = ClearLinkAt(files.journalTemp.c_str(), kind);
  if (error != platform::kDosOk) return Failed(error, PathOf(files.journalTemp) + " look");
  if (kind == platform::NameKind::None) return {};
  if (kind != platform::NameKind::File) {
    return Failed(platform::kDosAccessDenied, PathOf(files.journalTemp) + " is no regular file; remove it");
  }
  error = RemoveOwnFile(files.journalTemp.c_str());
  if (error == platform::kDosOk) error = platform::Files().CommitDirectory(files.journalTemp.c_str());
  return error != platform::kDosOk ? Failed(error, PathOf(files.journalTemp) + " delete") : Settlement{};
}

// Causes of refusal already told in this run.
std::vector<std::string> toldRefusals;

}  // namespace

Settlement SettleListFiles(const ListFiles& files) {
  platform::NameKind standing = platform::NameKind::None;
  Settlement settled = ClearJournalNames(files, standing);
  if (settled.error != platform::kDosOk) return settled;
  // Nothing at the journal's name, as the look just found: nothing to settle.
  if (standing == platform::NameKind::None) return {};
  Journal journal;
  uint16_t error = platform::kDosOk;
  std::string why;
  const JournalState state = ReadJournal(files, journal, error, why);
  if (state == JournalState::Absent) return {};
  if (state == JournalState::Damaged) {
    return Failed(error != platform::kDosOk ? error : uint16_t{platform::kDosReadFault},
                  PathOf(files.journal) + " is damaged (" + why + "); the door does not act on it");
  }
  settled = journal.operation == JournalOperation::Merge ? SettleMerge(files, journal, true)
                                                         : SettleConsume(files, journal);
  settled.journalFound = true;
  return settled;
}

Settlement SettleOwnConsume(const ListFiles& files, Journal& journal, JournalStage decision, bool report,
                            bool logLine) {
  Settlement settled = RecordDecision(files, journal, decision);
  if (settled.error != platform::kDosOk) return settled;
  return ActOnConsume(files, journal, report, logLine, false);
}

Settlement UndoOwnMerge(const ListFiles& files, const Journal& journal) { return SettleMerge(files, journal, false); }

void SettleOrStop(const ListFiles& files) {
  const Settlement settled = SettleListFiles(files);
  if (settled.error != platform::kDosOk) StopOnFileError(settled.error, settled.where);
}

void ReportRefusal(const ListFiles& files, const Settlement& refusal) {
  for (const std::string& told : toldRefusals) {
    if (told == refusal.where) return;
  }
  toldRefusals.push_back(refusal.where);
  RecoveryEvent event;
  event.what = RecoveryEventKind::ListRefused;
  event.kind = files.kind;
  event.text = ListLabel(files) + " is refused (error " + NumberText(refusal.error) + "): " + refusal.where +
               ". No ID is taken from it and nothing is merged into it until this is put right.";
  if (refusal.where.find("damaged") != std::string::npos) {
    event.text += " Where " + PathOf(files.backup) +
                  " is there, it holds the list as it stood before the change the journal was for; put the right "
                  "list in place, then delete the journal.";
  }
  ReportRecovery(event);
}

void RecoverIdLists() {
  for (ListKind kind : {ListKind::Ten, ListKind::TwentyFive}) {
    // A name that cannot be resolved is refused, with its report, by the
    // first operation that needs the list.
    ListFiles files;
    if (TryResolveListFiles(kind, files) != platform::kDosOk) continue;
    if (KindAt(files.journal) == platform::NameKind::None && KindAt(files.journalTemp) == platform::NameKind::None) {
      continue;
    }
    ListLock lock;
    const uint16_t locked = LockListFileOr(files.lock, false, lock);
    // A live node holds the lock: what stands beside the list is its own.
    if (locked == platform::kDosLockViolation) continue;
    if (locked != platform::kDosOk) {
      ReportRefusal(files, Failed(locked, PathOf(files.lock) + " lock"));
      continue;
    }
    const Settlement settled = SettleListFiles(files);
    UnlockList(lock);
    if (settled.error != platform::kDosOk) ReportRefusal(files, settled);
  }
}

void SettleJournalsNaming(const std::string& usersFile, int32_t userRecord, const ListFiles* const resolved[2]) {
  for (ListKind kind : {ListKind::Ten, ListKind::TwentyFive}) {
    const ListFiles* known = resolved != nullptr ? resolved[kind == ListKind::Ten ? 0 : 1] : nullptr;
    ListFiles files;
    if (known != nullptr && !known->list.empty()) {
      files = *known;
    } else if (TryResolveListFiles(kind, files) != platform::kDosOk) {
      continue;
    }
    if (KindAt(files.journal) != platform::NameKind::File) continue;
    Journal journal;
    uint16_t error = platform::kDosOk;
    std::string why;
    // A damaged journal names no one the door can know; it is never acted on.
    if (ReadJournal(files, journal, error, why) != JournalState::Present) continue;
    if (journal.operation != JournalOperation::Consume || journal.userRecord != userRecord ||
        journal.fileName != usersFile) {
      continue;
    }
    ListLock lock = LockListFile(files.lock);
    SettleOrStop(files);
    UnlockList(lock);
  }
}
