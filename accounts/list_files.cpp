// Names of a kind's files, resolved once.
#include "accounts/list_files.h"

#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

// The enumerator's value is the number in the name: ListKind::Ten is 10 and gives ACTIVE10, so
// changing a value would point the program at other files.
std::string Stem(ListKind kind) { return "ACTIVE" + NumberText(static_cast<int32_t>(kind)); }

}  // namespace

// Reads files.kind and files.list, so both must be set before the call.
void PlaceBesideList(ListFiles& files) {
  const ListKind kind = files.kind;
  files.backup = platform::SiblingName(files.list, BackupFileName(kind));
  files.lock = platform::SiblingName(files.list, LockFileName(kind));
  files.journal = platform::SiblingName(files.list, JournalFileName(kind));
  files.journalTemp = platform::SiblingName(files.list, JournalTempName(kind));
}

std::string ListFileName(ListKind kind) { return Stem(kind) + ".DAT"; }

std::string BackupFileName(ListKind kind) { return Stem(kind) + ".BAK"; }

std::string LockFileName(ListKind kind) { return Stem(kind) + ".LCK"; }

std::string JournalFileName(ListKind kind) { return Stem(kind) + ".JNL"; }

std::string JournalTempName(ListKind kind) { return Stem(kind) + ".JNT"; }

std::string DeliveredFileName(ListKind kind) { return "ZUNA" + NumberText(static_cast<int32_t>(kind)) + ".TXT"; }

std::string KeptDeliveredName(std::string_view deliveredName, int attempt) {
  // Without a dot, rfind gives npos and substr keeps the whole name as the stem.
  const size_t dot = deliveredName.rfind('.');
  const std::string stem(deliveredName.substr(0, dot));
  if (attempt == 0) return stem + ".EOF";
  // A single digit is padded so that the extension stays at three characters: attempt 7 gives .E07
  // and 12 gives .E12, while 100 would already give four.
  return stem + ".E" + (attempt < 10 ? "0" : "") + NumberText(attempt);
}

std::string AmountText(ListKind kind) { return "$" + NumberText(static_cast<int32_t>(kind)); }

std::string ResolveOrStop(const std::string& dosName) {
  std::string resolved;
  std::string conflict;
  const uint16_t error = platform::ResolveFileName(dosName.c_str(), resolved, &conflict);
  if (error != platform::kDosOk) {
    // The conflict text starts empty, so it is reported only when the resolver filled it in; any
    // other refusal is reported as a failed resolve of the name.
    StopOnFileError(error, conflict.empty() ? dosName + " resolve"
                                            : dosName + ": " + conflict + " differ only in letter case");
  }
  return resolved;
}

ListFiles ResolveListFiles(ListKind kind) {
  ListFiles files;
  files.kind = kind;
  files.list = ResolveOrStop(ListFileName(kind));
  PlaceBesideList(files);
  return files;
}

uint16_t TryResolveListFiles(ListKind kind, ListFiles& files) {
  // Clears what an earlier use of the struct left, so that after a refusal the backup, lock and
  // journal names are empty instead of belonging to another list.
  files = ListFiles{};
  files.kind = kind;
  const uint16_t error = platform::ResolveFileName(ListFileName(kind).c_str(), files.list);
  if (error == platform::kDosOk) PlaceBesideList(files);
  return error;
}

std::string PathOf(const std::string& resolved) { return platform::ShownName(resolved); }
