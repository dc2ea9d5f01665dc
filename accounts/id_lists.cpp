// Merging delivered lists into the active lists, and consuming an ID.
#include "accounts/id_lists.h"

#include "accounts/list_lock.h"
#include "common/file_checks.h"
#include "common/stop_program.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

// "ACTIVE10" or "ACTIVE25".
std::string ListStem(ListKind kind) {
  return "ACTIVE" + NumberText(static_cast<int32_t>(kind));
}

// The entry of a line: its first 7 characters.
std::string_view EntryOf(std::string_view line) {
  return line.substr(0, kEntryLength);
}

// True when the line's entry is the ID. Compared byte by byte in place: a
// library call per line would cost more than the compare itself on a list
// of millions of lines.
bool EntryIs(std::string_view line, std::string_view id) {
  const size_t length = line.size() < kEntryLength ? line.size() : kEntryLength;
  if (length != id.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (line[i] != id[i]) return false;
  }
  return true;
}

// True when the named file exists.
bool FileExists(const std::string& name) {
  uint16_t attributes = 0;
  return platform::Files().GetAttributes(name.c_str(), attributes) == 0;
}

// Reads the whole list and tells whether an entry equals the ID. The lines
// are cut to 255 characters on reading: only the first 7 count, and a line
// of any length then costs no more memory than a short one.
bool ListHoldsId(TextReader& list, std::string_view id) {
  bool found = false;
  std::string line;
  while (ReadTextLine(list, line, true)) {
    if (EntryIs(line, id)) found = true;
  }
  return found;
}

// Writes the entry of every line of `from` that is not the ID to `to`;
// answers how many lines were left out.
uint32_t CopyEntriesWithout(TextReader& from, TextWriter& to, std::string_view id) {
  uint32_t removed = 0;
  std::string line;
  while (ReadTextLine(from, line, true)) {
    if (EntryIs(line, id)) {
      ++removed;
    } else {
      // The entry and its line end go out as one piece.
      line.resize(EntryOf(line).size());
      line += "\r\n";
      WriteTextPiece(to, line);
    }
  }
  return removed;
}

}  // namespace

std::string ListFileName(ListKind kind) { return ListStem(kind) + ".DAT"; }

std::string BackupFileName(ListKind kind) { return ListStem(kind) + ".BAK"; }

std::string LockFileName(ListKind kind) { return ListStem(kind) + ".LCK"; }

namespace {

// A merge between its first write to the list and the delete of the
// delivered file: a stop then cuts the list back to its old length, so that
// every delivered ID stands in one place, the delivered file.
struct PendingMerge {
  bool active = false;
  std::string listName;
  uint32_t oldLength = 0;
};

PendingMerge pendingMerge;

// Cuts the list back; nothing here stops the program again, and what fails
// leaves the IDs in both files, from where the next merge and one consume
// still take each of them once.
void RestorePendingMerge() {
  if (!pendingMerge.active) return;
  pendingMerge.active = false;
  platform::FileService& files = platform::Files();
  platform::DosHandle handle = -1;
  if (files.Open(pendingMerge.listName.c_str(), platform::kOpenReadWrite, handle) != 0) return;
  uint32_t position = 0;
  uint16_t done = 0;
  if (files.Seek(handle, static_cast<int32_t>(pendingMerge.oldLength), platform::SeekOrigin::Start,
                 position) == 0 &&
      files.Write(handle, "", 0, done) == 0) {
    files.Commit(handle);
  }
  files.Close(handle);
}

}  // namespace

void MergeDeliveredList(std::string_view deliveredName, ListKind kind) {
  const std::string listName = ListFileName(kind);
  const std::string delivered(deliveredName);
  ListLock lock = LockListKind(kind);

  // Only a list that is not there is created; a list that is there but
  // refused must never be replaced by an empty one.
  TextWriter list;
  const uint16_t openError = OpenTextForAppending(list, listName.c_str());
  if (openError == platform::kDosFileNotFound) {
    CreateTextFile(list, listName.c_str());
  } else {
    CheckFile(openError, listName + " open");
  }
  static bool restoreRegistered = false;
  if (!restoreRegistered) {
    RegisterExitHandler(RestorePendingMerge);
    restoreRegistered = true;
  }
  pendingMerge.listName = listName;
  pendingMerge.oldLength = FileSize(list.handle, listName);
  pendingMerge.active = true;

  TextReader source;
  CheckFile(OpenTextForReading(source, delivered.c_str()), delivered + " open");
  // A last line without a line end would take the first delivered ID into
  // it, and neither could be redeemed any more.
  bool closeLastLine = list.lastLineOpen;
  std::string line;
  while (ReadTextLine(source, line, true)) {
    if (closeLastLine) {
      WriteTextPiece(list, "\r\n");
      closeLastLine = false;
    }
    WriteTextLine(list, line);
  }
  CloseTextReader(source);

  // The delivered file is the only other copy of its IDs: it goes only
  // once the merged list and its directory entry are on disk.
  CommitTextFile(list, listName);
  CloseTextWriter(list);
  CommitDirectoryEntry(listName.c_str(), listName);
  DeleteFile(delivered.c_str(), delivered + " delete");
  // Deleted: the merged list now holds the only copy of the IDs.
  pendingMerge.active = false;
  CommitDirectoryEntry(delivered.c_str(), delivered);
  UnlockListKind(lock);
}

namespace {

// The consume whose ID has been taken but whose upgrade is not written yet.
PendingConsume* pendingConsume = nullptr;

// Deletes the backup once the new list is safely on disk, and lets go of
// the kind's lock. A backup that cannot be deleted (tried twice: a sharing
// violation passes) must not keep a copy of the spent ID, as a sysop who
// puts it back would make the ID redeemable again: it becomes a copy of the
// new list before the error stops the program.
void FinishRewrite(PendingConsume& pending) {
  const std::string listName = ListFileName(pending.kind);
  const std::string backupName = BackupFileName(pending.kind);
  platform::FileService& files = platform::Files();
  uint16_t error = files.Delete(backupName.c_str());
  if (error != 0) error = files.Delete(backupName.c_str());
  if (error != 0) {
    TextReader list;
    CheckFile(OpenTextForReading(list, listName.c_str()), listName + " open");
    TextWriter copy;
    CreateTextFile(copy, backupName.c_str());
    std::string line;
    while (ReadTextLine(list, line, true)) WriteTextLine(copy, line);
    CloseTextReader(list);
    CommitTextFile(copy, backupName);
    CloseTextWriter(copy);
    pending.active = false;
    StopOnFileError(error, backupName + " delete");
  }
  CommitDirectoryEntry(backupName.c_str(), backupName);
  UnlockListKind(pending.lock);
  pending.active = false;
}

// Run when the program stops while an ID is taken but not settled (a file
// error in the upgrade it pays for): the old list comes back from the
// backup, so the caller's ID is not spent. Nothing here stops the program
// again: what fails leaves the backup, which still holds every ID.
void RestorePendingConsume() {
  PendingConsume* pending = pendingConsume;
  pendingConsume = nullptr;
  if (pending == nullptr || !pending->active) return;
  const std::string listName = ListFileName(pending->kind);
  const std::string backupName = BackupFileName(pending->kind);
  platform::FileService& files = platform::Files();
  // The rewrite may have stopped before the new list was made.
  const uint16_t deleted = files.Delete(listName.c_str());
  if ((deleted == 0 || deleted == platform::kDosFileNotFound) &&
      files.Rename(backupName.c_str(), listName.c_str()) == 0) {
    files.CommitDirectory(listName.c_str());
  }
  UnlockListKind(pending->lock);
  pending->active = false;
}

}  // namespace

bool TakeActiveId(ListKind kind, const SubscriptionId& id, PendingConsume& pending) {
  pending.kind = kind;
  pending.active = false;
  if (id.Length() == 0) return false;
  const std::string listName = ListFileName(kind);
  const std::string backupName = BackupFileName(kind);
  // Without either file there is nothing to look in, and no lock file is
  // made. While another node rewrites the list one of the two always
  // exists, so this never misses a list that is only being rewritten.
  if (!FileExists(listName) && !FileExists(backupName)) return false;

  pending.lock = LockListKind(kind);
  TextReader list;
  if (OpenTextForReading(list, listName.c_str()) != 0) {
    UnlockListKind(pending.lock);
    return false;
  }
  const bool found = ListHoldsId(list, id.View());
  CloseTextReader(list);
  if (!found) {
    UnlockListKind(pending.lock);
    return false;
  }

  // A backup left by a rewrite that never finished (the process killed, the
  // power cut) may hold IDs the list lacks: a sysop must compare the two
  // before anything is spent from this list.
  if (FileExists(backupName)) {
    UnlockListKind(pending.lock);
    StopOnFileError(platform::kDosAccessDenied,
                    listName + ": " + backupName +
                        " is left from an update that did not finish; compare the two files and delete the wrong one");
  }
  RenameFile(listName.c_str(), backupName.c_str(), listName + " rename");
  // From here a stop puts the old list back, whether the rewrite or the
  // upgrade after it fails.
  pending.active = true;
  static bool restoreRegistered = false;
  if (!restoreRegistered) {
    RegisterExitHandler(RestorePendingConsume);
    restoreRegistered = true;
  }
  pendingConsume = &pending;
  TextReader backup;
  CheckFile(OpenTextForReading(backup, backupName.c_str()), backupName + " open");
  TextWriter fresh;
  CreateTextFile(fresh, listName.c_str());
  const uint32_t removed = CopyEntriesWithout(backup, fresh, id.View());
  CloseTextReader(backup);

  // The backup holds the only other copy of every ID: it goes only once the
  // new list and its directory entry are on disk.
  CommitTextFile(fresh, listName);
  CloseTextWriter(fresh);
  CommitDirectoryEntry(listName.c_str(), listName);
  // A program that takes no lock may have changed the list between the two
  // passes; only an ID that this rewrite removed was redeemed.
  if (removed == 0) {
    SettleConsume(pending);
    return false;
  }
  return true;
}

void SettleConsume(PendingConsume& pending) {
  if (!pending.active) return;
  if (pendingConsume == &pending) pendingConsume = nullptr;
  FinishRewrite(pending);
}

bool ConsumeActiveId(ListKind kind, const SubscriptionId& id) {
  PendingConsume pending;
  if (!TakeActiveId(kind, id, pending)) return false;
  SettleConsume(pending);
  return true;
}
