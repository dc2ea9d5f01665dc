// Looks at a kind's list that take no lock.
#include "accounts/list_lookup.h"

#include "accounts/list_copy.h"
#include "accounts/list_journal.h"
#include "common/stop_program.h"
#include "platform/dos_files.h"

namespace {

platform::NameKind KindAt(const std::string& name) {
  platform::NameKind kind = platform::NameKind::None;
  platform::Files().Inspect(name.c_str(), kind);
  return kind;
}

bool IsMissing(uint16_t error) { return error == platform::kDosFileNotFound || error == platform::kDosPathNotFound; }

// The file a name stands for now; false when there is none or the service
// cannot tell.
bool IdentityOf(const std::string& name, platform::FileIdentity& identity) {
  return platform::Files().IdentifyName(name.c_str(), identity) == platform::kDosOk;
}

// True when neither the backup nor the journal is there.
bool NothingBeside(const ListFiles& files) {
  return KindAt(files.backup) == platform::NameKind::None && KindAt(files.journal) == platform::NameKind::None;
}

// True when the name stands for the file of `identity` with nothing under
// way beside it.
bool StandsAlone(const ListFiles& files, const platform::FileIdentity& identity) {
  platform::FileIdentity now;
  return IdentityOf(files.list, now) && now == identity && NothingBeside(files);
}

// Opens the list, or a file read in its place, for a look. A list that is
// there but refused stops the program: its IDs must not read as absent.
// With `writable`, the open is for writing too where the list allows it, so
// that a take of what the look found knows the list may be changed.
uint16_t OpenForLook(const std::string& name, platform::DosHandle& handle, bool* writable = nullptr) {
  platform::FileService& service = platform::Files();
  if (writable != nullptr) {
    *writable = service.Open(name.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle) ==
                platform::kDosOk;
    if (*writable) return platform::kDosOk;
  }
  const uint16_t error = service.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk && !IsMissing(error)) StopOnFileError(error, PathOf(name) + " open");
  return error;
}

// Reads the open file for the ID and checks that it is the file of
// `before`; false when the read cannot be trusted.
bool ReadOpened(platform::DosHandle handle, const platform::FileIdentity& before, std::string_view id,
                platform::FileIdentity& read, bool& found) {
  found = false;
  return platform::Files().IdentifyOpen(handle, read) == platform::kDosOk && read == before &&
         FindIdInList(handle, id, found) == platform::kDosOk;
}

// The list with nothing under way beside it.
void PlainLook(ListLookup& look) {
  const ListFiles& files = look.files;
  platform::FileIdentity before;
  const uint16_t identified = platform::Files().IdentifyName(files.list.c_str(), before);
  if (IsMissing(identified)) {
    if (NothingBeside(files)) look.answer = LookAnswer::Absent;
    return;
  }
  if (identified != platform::kDosOk) return;
  platform::DosHandle handle = -1;
  if (OpenForLook(files.list, handle, &look.writable) != platform::kDosOk) return;
  bool found = false;
  if (!ReadOpened(handle, before, look.id, look.read, found)) {
    platform::Files().Close(handle);
    return;
  }
  if (found) {
    look.handle = handle;
    look.answer = LookAnswer::Present;
    return;
  }
  if (StandsAlone(files, look.read)) look.answer = LookAnswer::Absent;
  platform::Files().Close(handle);
}

// Reads the list as the change beside it found it: the backup while there
// is one, else the list. True when the read is sure, with `found`.
bool ReadListAsFound(const ListFiles& files, std::string_view id, bool& found) {
  found = false;
  const bool fromBackup = KindAt(files.backup) == platform::NameKind::File;
  const std::string& name = fromBackup ? files.backup : files.list;
  platform::FileIdentity before;
  const uint16_t identified = platform::Files().IdentifyName(name.c_str(), before);
  // No list and no backup: the change found no list (a merge into none).
  if (IsMissing(identified)) return !fromBackup && KindAt(files.backup) == platform::NameKind::None;
  if (identified != platform::kDosOk) return false;
  platform::DosHandle handle = -1;
  if (OpenForLook(name, handle) != platform::kDosOk) return false;
  platform::FileIdentity read;
  const bool readSure = ReadOpened(handle, before, id, read, found);
  platform::Files().Close(handle);
  if (!readSure) return false;
  // The file read was the list as found: still the backup; or still the
  // list with no backup beside it, or the list that became the backup.
  platform::FileIdentity now;
  if (fromBackup) return IdentityOf(files.backup, now) && now == read;
  if (IdentityOf(files.backup, now)) return now == read;
  return KindAt(files.backup) == platform::NameKind::None && IdentityOf(files.list, now) && now == read;
}

// Beside a journal that does not prove itself: an ID in none of the list,
// its backup and its delivered list is in none that any outcome leaves.
void LookBesideDamagedJournal(ListLookup& look) {
  const ListFiles& files = look.files;
  std::string delivered;
  if (platform::ResolveFileName(DeliveredFileName(files.kind).c_str(), delivered) != platform::kDosOk) return;
  const std::string* const sources[] = {&delivered, &files.list, &files.backup};
  for (const std::string* name : sources) {
    bool found = false;
    if (KindAt(*name) == platform::NameKind::None) continue;
    platform::DosHandle handle = -1;
    if (OpenForLook(*name, handle) != platform::kDosOk) return;
    const uint16_t error = FindIdInList(handle, look.id, found);
    platform::Files().Close(handle);
    if (error != platform::kDosOk || found) return;
  }
  look.answer = LookAnswer::Absent;
}

// Beside a journal: the change's outcome keeps the list as found, less the
// ID a consume takes, plus what a merge delivers.
void LookBesideJournal(ListLookup& look) {
  const ListFiles& files = look.files;
  platform::FileService& service = platform::Files();
  platform::DosHandle pin = -1;
  const uint16_t opened = service.OpenOwn(files.journal.c_str(), platform::kOpenRead | platform::kShareDenyNone, pin);
  if (IsMissing(opened)) return;
  Journal journal;
  uint16_t error = platform::kDosOk;
  std::string why;
  const JournalState state = ReadJournal(files, journal, error, why);
  if (state == JournalState::Damaged) {
    if (pin >= 0) service.Close(pin);
    LookBesideDamagedJournal(look);
    return;
  }
  // Held open, the journal keeps its identity: the same file under its
  // name after the reads means the same change stood throughout.
  platform::FileIdentity pinned;
  const bool pinHeld = opened == platform::kDosOk && service.IdentifyOpen(pin, pinned) == platform::kDosOk;
  bool sure = pinHeld && state == JournalState::Present &&
              !(journal.operation == JournalOperation::Consume && journal.id == look.id);
  bool found = false;
  // A merge's delivered list is read first: once it is gone, the list holds
  // all of it.
  if (sure && journal.operation == JournalOperation::Merge) {
    sure = FindIdInFile(journal.fileName, look.id, found) == platform::kDosOk && !found;
  }
  if (sure) sure = ReadListAsFound(files, look.id, found) && !found;
  platform::FileIdentity now;
  if (sure && IdentityOf(files.journal, now) && now == pinned) look.answer = LookAnswer::Absent;
  if (pin >= 0) service.Close(pin);
}

}  // namespace

void LookUpActiveId(ListKind kind, const SubscriptionId& id, ListLookup& look) {
  look = ListLookup{};
  look.kind = kind;
  look.id = std::string(id.View());
  if (NoLineCanHold(look.id)) {
    look.answer = LookAnswer::Absent;
    return;
  }
  look.files = ResolveListFiles(kind);
  if (KindAt(look.files.journal) != platform::NameKind::None) {
    LookBesideJournal(look);
  } else if (KindAt(look.files.backup) == platform::NameKind::None) {
    PlainLook(look);
  }
}

bool LookStillHolds(const ListLookup& look, bool beside) {
  platform::FileIdentity now;
  return look.handle >= 0 && !beside && IdentityOf(look.files.list, now) && now == look.read;
}

void EndLookup(ListLookup& look) {
  if (look.handle >= 0) platform::Files().Close(look.handle);
  look.handle = -1;
}
