// Merging delivered lists into the active lists, consuming an ID, and the
// lock that serialises both across nodes.
#include "accounts/id_lists.h"

#include <cstring>
#include <vector>

#include "accounts/list_blocks.h"
#include "accounts/list_files.h"
#include "accounts/list_recovery.h"
#include "accounts/recovery_reports.h"
#include "accounts/redemption_journal.h"
#include "common/file_checks.h"
#include "common/file_presence.h"
#include "common/node_lock.h"
#include "common/stop_program.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr char kCtrlZ = 0x1A;
// The piece in which files are copied as they are.
constexpr uint16_t kCopyPiece = 32768;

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

// True when no line can hold the ID: it is empty, or holds a byte that
// ends a line or the data.
bool NoLineCanHold(std::string_view id) {
  if (id.empty()) return true;
  for (const char c : id) {
    if (c == '\r' || c == '\n' || c == kCtrlZ) return true;
  }
  return false;
}

// Looks through the open list for an entry equal to the ID, a block at a
// time: the ID's bytes are searched for as a whole, and a hit counts when
// it starts a line (the data's start, or after a CR or an LF) and is the
// line's whole entry (7 characters, or followed by a line end, the mark or
// the end). The data ends at the first Ctrl-Z, and a byte-order mark at
// the start is passed over. Answers the file service's error, if any.
uint16_t FindIdInList(platform::DosHandle handle, std::string_view id, bool& found) {
  found = false;
  if (NoLineCanHold(id)) return platform::kDosOk;
  const size_t length = id.size();
  std::vector<char> block(kListBlockSize);
  size_t held = 0;
  size_t from = 0;       // hits before this place have been looked at
  size_t dataStart = 0;  // a line starts here with no line end before it
  bool fileEnded = false;
  bool first = true;
  while (true) {
    while (held < block.size() && !fileEnded) {
      uint16_t done = 0;
      const uint16_t error =
          platform::Files().Read(handle, block.data() + held, static_cast<uint16_t>(block.size() - held), done);
      if (error != platform::kDosOk) return error;
      fileEnded = done == 0;
      held += done;
    }
    if (first && held >= 3 && std::memcmp(block.data(), "\xEF\xBB\xBF", 3) == 0) from = dataStart = 3;
    first = false;
    const void* mark = std::memchr(block.data() + from, kCtrlZ, held - from);
    const size_t dataEnd = mark == nullptr ? held : static_cast<size_t>(static_cast<const char*>(mark) - block.data());
    const bool last = mark != nullptr || fileEnded;
    size_t next = held >= length ? held - length + 1 : 0;  // where the next block's search starts
    size_t at = from;
    while (at < dataEnd) {
      const void* hit = memmem(block.data() + at, dataEnd - at, id.data(), length);
      if (hit == nullptr) break;
      const size_t h = static_cast<size_t>(static_cast<const char*>(hit) - block.data());
      if (h + length >= dataEnd && !last) {
        next = h;  // what follows it is in the next block
        break;
      }
      const bool startsLine = h == dataStart || (h > 0 && (block[h - 1] == '\r' || block[h - 1] == '\n'));
      const bool wholeEntry = length == kEntryLength || h + length == dataEnd || block[h + length] == '\r' ||
                              block[h + length] == '\n';
      if (startsLine && wholeEntry) {
        found = true;
        return platform::kDosOk;
      }
      at = h + 1;
    }
    if (last) return platform::kDosOk;
    // The bytes a hit may still start in are kept, with the one before them.
    const size_t keep = next - 1;
    std::memmove(block.data(), block.data() + keep, held - keep);
    held -= keep;
    from = 1;
    dataStart = SIZE_MAX;
  }
}

// A lookup made without the list's lock. A rewrite of the list renames it
// to the backup, under a journal, and writes a new list under its name; a
// merge adds to the list in place, under a journal, and its undo cuts only
// what it added. So the file read is sure not to hold the ID only when no
// backup and no journal stood beside it before the read and after it, and
// the file read is the one under the list's name both times. The file is
// kept open until the answer is used, so that no new file can take its
// identity meanwhile.
enum class LookAnswer : uint8_t { Absent, Present, Unsure };

struct LocklessLook {
  LookAnswer answer = LookAnswer::Unsure;
  platform::DosHandle handle = -1;
  platform::FileIdentity read;
};

// True when neither the backup nor the journal is there, and the name
// stands for the file of `identity`.
bool ListStandsAlone(const ListFiles& files, const platform::FileIdentity& identity) {
  platform::FileIdentity now;
  return platform::Files().IdentifyName(files.list.c_str(), now) == platform::kDosOk && now == identity &&
         !NameExists(files.backup) && !NameExists(files.journal);
}

LookAnswer LookWithoutLock(const ListFiles& files, std::string_view id, LocklessLook& look) {
  platform::FileService& service = platform::Files();
  look = LocklessLook{};
  platform::FileIdentity before;
  if (service.IdentifyName(files.list.c_str(), before) != platform::kDosOk) return look.answer;
  if (NameExists(files.backup) || NameExists(files.journal)) return look.answer;
  if (service.Open(files.list.c_str(), platform::kOpenRead | platform::kShareDenyNone, look.handle) !=
      platform::kDosOk) {
    look.handle = -1;
    return look.answer;
  }
  bool found = false;
  if (service.IdentifyOpen(look.handle, look.read) != platform::kDosOk || !(look.read == before) ||
      FindIdInList(look.handle, id, found) != platform::kDosOk) {
    return look.answer;
  }
  if (found) {
    look.answer = LookAnswer::Present;
  } else if (ListStandsAlone(files, look.read)) {
    look.answer = LookAnswer::Absent;
    service.Close(look.handle);
    look.handle = -1;
  }
  return look.answer;
}

// True when the file that a lockless lookup read is still the list, with
// nothing under way beside it; its entries are then as they were read.
bool StillTheList(const ListFiles& files, const LocklessLook& look) {
  return look.handle >= 0 && ListStandsAlone(files, look.read);
}

void EndLocklessLook(LocklessLook& look) {
  if (look.handle >= 0) platform::Files().Close(look.handle);
  look.handle = -1;
}

// A lockless find that ActiveIdSurelyAbsent made, for the TakeActiveId that
// follows it; one a kind.
struct KeptLook {
  bool held = false;
  std::string id;
  std::string list;
  LocklessLook look;
};

KeptLook keptLooks[2];

KeptLook& KeptLookOf(ListKind kind) { return keptLooks[kind == ListKind::Ten ? 0 : 1]; }

void DropKeptLook(KeptLook& kept) {
  EndLocklessLook(kept.look);
  kept = KeptLook{};
}

// Lists for which nothing is there to look in: no list, no backup, no
// journal. While another node rewrites the list one of them always exists.
bool NothingToLookIn(const ListFiles& files) {
  return !NameExists(files.list) && !NameExists(files.backup) && !NameExists(files.journal);
}

// The UTF-8 byte-order mark that may start a list or a delivered list.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = 3;

// Walks the plain lines (lines of at most `longest` characters, see
// list_blocks.h) at the start of the named file, a block at a time, past a
// byte-order mark at its start: `use` gets each run of them as it stands.
// Answers where the first line that is not plain (or the end) stands, for
// the line by line reading to go on from.
template <typename Use>
uint32_t WalkPlainLines(const std::string& name, size_t longest, const std::string& where, Use use) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  CheckFile(service.Open(name.c_str(), platform::kOpenRead | platform::kShareCompatibility, handle), where + " open");
  std::vector<char> block(kListBlockSize);
  size_t held = 0;
  uint32_t heldAt = 0;  // where the block's first byte stands in the file
  bool fileEnded = false;
  bool first = true;
  while (true) {
    while (held < block.size() && !fileEnded) {
      uint16_t done = 0;
      CheckFile(service.Read(handle, block.data() + held, static_cast<uint16_t>(block.size() - held), done),
                where + " read");
      fileEnded = done == 0;
      held += done;
    }
    size_t start = 0;
    if (first && held >= kByteOrderMarkSize && std::memcmp(block.data(), kByteOrderMark, kByteOrderMarkSize) == 0) {
      start = kByteOrderMarkSize;
    }
    first = false;
    const size_t end = start + EndOfLastLine(block.data() + start, held - start);
    if (end == start || !LinesArePlain(block.data() + start, end - start, longest)) {
      heldAt += static_cast<uint32_t>(start);
      break;
    }
    use(block.data() + start, end - start);
    std::memmove(block.data(), block.data() + end, held - end);
    held -= end;
    heldAt += static_cast<uint32_t>(end);
    if (held == 0 && fileEnded) break;
  }
  CloseFile(handle, where + " close");
  return heldAt;
}

// Copies the plain lines of at most 7 characters from the start of the
// named list to `to`, leaving out those whose entry is the ID and counting
// them in `removed`; answers where the line by line copy goes on from.
uint32_t CopyPlainEntriesWithout(const std::string& from, TextWriter& to, std::string_view id, uint32_t& removed,
                                 const std::string& where) {
  removed = 0;
  if (NoLineCanHold(id)) return 0;
  return WalkPlainLines(from, kEntryLength, where, [&](const char* lines, size_t size) {
    size_t at = 0;
    while (at < size) {
      const size_t hit = FindPlainEntry(lines, size, at, id);
      WriteTextBlock(to, std::string_view(lines + at, hit - at));
      if (hit == size) break;
      ++removed;
      at = hit + id.size() + 2;
    }
  });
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

// True when the reader's data ended at a Ctrl-Z rather than the file's end.
bool StoppedAtMark(const TextReader& reader) {
  return reader.ended && reader.next < reader.filled && reader.buffer[reader.next] == kCtrlZ;
}

// True for a byte that makes what follows a mark worth keeping: anything
// but more marks and line ends.
bool IsData(char byte) { return byte != kCtrlZ && byte != '\r' && byte != '\n'; }

// Copies the reader's bytes from where its data ended (the mark) to the end
// of the file, unchanged, to `to` when given; answers whether any of them
// is data.
bool CopyRest(TextReader& from, TextWriter* to) {
  bool data = false;
  auto take = [&](const char* bytes, size_t count) {
    for (size_t i = 0; i < count && !data; ++i) data = IsData(bytes[i]);
    if (to != nullptr) WriteTextPiece(*to, std::string_view(bytes, count));
  };
  take(from.buffer + from.next, static_cast<size_t>(from.filled - from.next));
  from.next = from.filled;
  while (true) {
    uint16_t done = 0;
    CheckFile(platform::Files().Read(from.handle, from.buffer, kTextBufferSize, done), from.name);
    if (done == 0) break;
    take(from.buffer, done);
    if (to == nullptr && data) break;
  }
  return data;
}

void ReportEvent(RecoveryEventKind what, ListKind kind, const std::string& text) {
  RecoveryEvent event;
  event.what = what;
  event.kind = kind;
  event.text = text;
  ReportRecovery(event);
}

// Where the list's data ends.
struct ListMark {
  bool exists = false;     // the list is there
  bool marked = false;     // it holds a Ctrl-Z
  bool dataAfter = false;  // anything but marks and line ends follows the first one
  uint32_t offset = 0;     // the first Ctrl-Z; the size when there is none
};

// Reads the list through once, as it is. A list that is there but refused
// stops the program: it must never be replaced by an empty one.
ListMark FindMark(const ListFiles& files) {
  ListMark mark;
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  const uint16_t error = service.Open(files.list.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error == platform::kDosFileNotFound) return mark;
  const std::string where = ListFileName(files.kind);
  CheckFile(error, where + " open");
  mark.exists = true;
  std::vector<char> piece(kListBlockSize);
  uint32_t at = 0;
  while (!mark.dataAfter) {
    uint16_t done = 0;
    CheckFile(service.Read(handle, piece.data(), kListBlockSize, done), where + " read");
    if (done == 0) break;
    uint16_t i = 0;
    if (!mark.marked) {
      const void* found = std::memchr(piece.data(), kCtrlZ, done);
      if (found != nullptr) {
        i = static_cast<uint16_t>(static_cast<const char*>(found) - piece.data());
        mark.marked = true;
        mark.offset = at + i;
        ++i;
      } else {
        i = done;
      }
    }
    for (; i < done && !mark.dataAfter; ++i) mark.dataAfter = IsData(piece[i]);
    at += done;
  }
  if (!mark.marked) mark.offset = at;
  CloseFile(handle, where + " close");
  return mark;
}

// Copies bytes [start, end) of the named file to the writer as they are.
void CopyBytes(const std::string& from, uint32_t start, uint32_t end, TextWriter& to, const std::string& where) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  CheckFile(service.Open(from.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle), where + " open");
  SeekFile(handle, start, where + " seek");
  std::vector<char> piece(kCopyPiece);
  uint32_t at = start;
  while (at < end) {
    const uint32_t want = end - at < kCopyPiece ? end - at : kCopyPiece;
    uint16_t done = 0;
    CheckFile(service.Read(handle, piece.data(), static_cast<uint16_t>(want), done), where + " read");
    if (done == 0) break;
    WriteTextPiece(to, std::string_view(piece.data(), done));
    at += done;
  }
  CloseFile(handle, where + " close");
}

// Delivered entries that hold a lower-case letter: the ID field turns what
// a caller types into capitals, so none of them can ever be redeemed. The
// first few are kept for the sysop's report, the rest only counted.
struct LowerCaseEntries {
  static constexpr int kShown = 3;
  uint32_t count = 0;
  std::string shown;

  void Look(std::string_view line) {
    const std::string_view entry = EntryOf(line);
    for (const char c : entry) {
      if (c >= 'a' && c <= 'z') {
        if (count < kShown) shown += std::string(count == 0 ? "" : ", ") + std::string(entry);
        ++count;
        return;
      }
    }
  }
};

// Tells the sysop of delivered entries that no caller can type.
void ReportLowerCase(const LowerCaseEntries& found, const std::string& deliveredLabel, ListKind kind) {
  if (found.count == 0) return;
  std::string text = deliveredLabel + ": " + NumberText(static_cast<int32_t>(found.count)) +
                     (found.count == 1 ? " entry holds" : " entries hold") +
                     " lower-case letters and can never be redeemed, as callers' IDs are taken in capitals: " +
                     found.shown;
  if (found.count > LowerCaseEntries::kShown) {
    text += " and " + NumberText(static_cast<int32_t>(found.count - LowerCaseEntries::kShown)) + " more";
  }
  text += ".";
  ReportEvent(RecoveryEventKind::LowerCaseEntries, kind, text);
}

// Tells each plain line of the bytes to the lower-case report.
void LookAtPlainLines(const char* bytes, size_t size, LowerCaseEntries& lowerCase) {
  size_t at = 0;
  while (at < size) {
    const char* end = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
    const size_t next = static_cast<size_t>(end - bytes) + 1;
    lowerCase.Look(std::string_view(bytes + at, next - at - 2));
    at = next;
  }
}

// Appends the delivered list's plain lines from its start, as they are;
// answers where the line by line reading goes on from.
uint32_t AppendPlainLines(TextWriter& list, const std::string& delivered, const std::string& deliveredLabel,
                          LowerCaseEntries& lowerCase, bool& closeLastLine) {
  return WalkPlainLines(delivered, kMaxTextLength, deliveredLabel, [&](const char* lines, size_t size) {
    if (closeLastLine) {
      WriteTextPiece(list, "\r\n");
      closeLastLine = false;
    }
    if (HoldsLowerCase(lines, size)) LookAtPlainLines(lines, size, lowerCase);
    WriteTextBlock(list, std::string_view(lines, size));
  });
}

// Appends the delivered lines up to its mark; answers whether entries
// follow its mark.
bool AppendDelivered(TextWriter& list, const std::string& delivered, const std::string& deliveredLabel,
                     LowerCaseEntries& lowerCase) {
  // A last line without a line end would take the first delivered ID into
  // it, and neither could be redeemed any more.
  bool closeLastLine = list.lastLineOpen;
  const uint32_t plainEnd = AppendPlainLines(list, delivered, deliveredLabel, lowerCase, closeLastLine);
  TextReader source;
  CheckFile(OpenTextForReading(source, delivered.c_str()), deliveredLabel + " open");
  if (plainEnd > 0) {
    // On from a line's start, where no byte-order mark can stand.
    SeekFile(source.handle, plainEnd, deliveredLabel + " seek");
    source.begun = true;
  }
  std::string line;
  while (ReadTextLine(source, line, true)) {
    if (closeLastLine) {
      WriteTextPiece(list, "\r\n");
      closeLastLine = false;
    }
    lowerCase.Look(line);
    WriteTextLine(list, line);
  }
  const bool more = StoppedAtMark(source) && CopyRest(source, nullptr);
  CloseTextReader(source);
  return more;
}

// The merge in progress, for the exit handler: a stop undoes it.
struct PendingMerge {
  bool active = false;
  ListFiles files;
};

PendingMerge pendingMerge;

void UndoPendingMerge() {
  if (!pendingMerge.active) return;
  pendingMerge.active = false;
  std::string where;
  RecoverListFiles(pendingMerge.files, where, false);
}

// The delivered list goes, or, with entries after its mark, is kept under
// the first free name of ZUNA10.EOF, .E01 to .E99.
void DisposeOfDelivered(const std::string& delivered, const std::string& label, bool keep, ListKind kind) {
  if (!keep) {
    DeleteFile(delivered.c_str(), label + " delete");
    CommitDirectoryEntry(delivered.c_str(), label);
    return;
  }
  const std::string shown = platform::ShownName(delivered);
  const std::string leaf = shown.substr(shown.rfind('/') + 1);
  uint16_t error = platform::kDosAccessDenied;
  std::string kept;
  for (int attempt = 0; attempt < 100 && error == platform::kDosAccessDenied; ++attempt) {
    kept = platform::SiblingName(delivered, KeptDeliveredName(leaf, attempt));
    error = platform::Files().Rename(delivered.c_str(), kept.c_str());
  }
  CheckFile(error, KeptDeliveredName(label, 0) + " rename");
  CommitDirectoryEntry(kept.c_str(), label);
  ReportEvent(RecoveryEventKind::DeliveredKept, kind,
              shown + " holds entries after a Ctrl-Z: the part before it was merged into " +
                  ListFileName(kind) + " and the file is kept as " + platform::ShownName(kept) + ".");
}

}  // namespace

std::string ListFileName(ListKind kind) { return ListStem(kind) + ".DAT"; }

std::string BackupFileName(ListKind kind) { return ListStem(kind) + ".BAK"; }

std::string LockFileName(ListKind kind) { return ListStem(kind) + ".LCK"; }

std::string KeptDeliveredName(std::string_view deliveredName, int attempt) {
  const size_t dot = deliveredName.rfind('.');
  const std::string stem(deliveredName.substr(0, dot));
  if (attempt == 0) return stem + ".EOF";
  return stem + ".E" + (attempt < 10 ? "0" : "") + NumberText(attempt);
}

ListLock LockListFile(const std::string& lockName) {
  ListLock lock;
  lock.handle = TakeNodeLock(lockName.c_str());
  return lock;
}

ListLock LockListKind(ListKind kind) { return LockListFile(ResolveListFiles(kind).lock); }

void UnlockListKind(ListLock& lock) {
  if (lock.handle < 0) return;
  ReleaseNodeLock(lock.handle, "list lock");
}

void MergeDeliveredList(std::string_view deliveredName, ListKind kind) {
  const std::string label(deliveredName);
  const std::string listLabel = ListFileName(kind);
  const ListFiles files = ResolveListFiles(kind);
  const std::string delivered = ResolveOrStop(label);
  ListLock lock = LockListFile(files.lock);
  RecoverOrStop(files);
  // Another node may have merged the file while this one waited for the lock.
  if (!NameExists(delivered)) {
    UnlockListKind(lock);
    return;
  }

  const ListMark mark = FindMark(files);
  Journal journal;
  journal.stage = JournalStage::Merging;
  journal.kind = kind;
  journal.fileName = delivered;
  journal.method = mark.dataAfter ? MergeMethod::Rewrite : MergeMethod::Append;
  journal.oldLength = mark.offset;
  CheckFile(FingerprintFile(delivered, journal.deliveredSize, journal.deliveredPrint), label + " open");
  static bool undoRegistered = false;
  if (!undoRegistered) {
    RegisterExitHandler(UndoPendingMerge);
    undoRegistered = true;
  }
  pendingMerge.files = files;
  // From the journal on, a stop undoes the merge; a journal that is only
  // half put in place is cleared the same way.
  pendingMerge.active = true;
  CheckFile(WriteJournal(files, journal), JournalFileName(kind) + " write");

  TextWriter list;
  bool keepDelivered = false;
  LowerCaseEntries lowerCase;
  if (journal.method == MergeMethod::Append) {
    if (!mark.exists) {
      CreateTextFile(list, files.list.c_str());
    } else {
      if (mark.marked) {
        // Nothing but marks and line ends after the first mark: the list is
        // cut there, and the new lines take its place.
        platform::DosHandle handle = -1;
        CheckFile(platform::Files().Open(files.list.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone,
                                         handle),
                  listLabel + " open");
        SeekFile(handle, mark.offset, listLabel + " seek");
        uint16_t done = 0;
        CheckFile(platform::Files().Write(handle, "", 0, done), listLabel + " cut");
        CloseFile(handle, listLabel + " close");
      }
      CheckFile(OpenTextForAppending(list, files.list.c_str()), listLabel + " open");
    }
    keepDelivered = AppendDelivered(list, delivered, label, lowerCase);
  } else {
    // The tail after the mark must stay after the new lines: the list is
    // written anew through its backup.
    RenameFile(files.list.c_str(), files.backup.c_str(), listLabel + " rename");
    CreateTextFile(list, files.list.c_str());
    CopyBytes(files.backup, 0, mark.offset, list, BackupFileName(kind));
    keepDelivered = AppendDelivered(list, delivered, label, lowerCase);
    CopyBytes(files.backup, mark.offset, UINT32_MAX, list, BackupFileName(kind));
    ReportEvent(RecoveryEventKind::TailKept, kind,
                platform::ShownName(files.list) +
                    " holds entries after a Ctrl-Z: they were kept after the merged lines, where no lookup sees them.");
  }
  // The delivered file is the only other copy of its IDs: it goes only
  // once the merged list and its directory entry are on disk.
  CommitTextFile(list, listLabel);
  CloseTextWriter(list);
  CommitDirectoryEntry(files.list.c_str(), listLabel);
  DisposeOfDelivered(delivered, label, keepDelivered, kind);
  if (journal.method == MergeMethod::Rewrite) {
    DeleteFile(files.backup.c_str(), BackupFileName(kind) + " delete");
    CommitDirectoryEntry(files.backup.c_str(), BackupFileName(kind));
  }
  CheckFile(DeleteJournal(files), JournalFileName(kind) + " delete");
  pendingMerge.active = false;
  UnlockListKind(lock);
  ReportLowerCase(lowerCase, label, kind);
}

namespace {

// The consume whose ID has been taken but whose upgrade is not written yet.
PendingConsume* pendingConsume = nullptr;

// Run when the program stops while an ID is taken but not settled: the
// journal is settled at once, which puts the old list back unless the
// upgrade reached the record. Nothing here stops the program again: what
// fails leaves the journal for the next operation on the list.
void RestorePendingConsume() {
  PendingConsume* pending = pendingConsume;
  pendingConsume = nullptr;
  if (pending == nullptr || !pending->active) return;
  std::string where;
  RecoverListFiles(pending->files, where, false);
  UnlockListKind(pending->lock);
  pending->active = false;
}

}  // namespace

bool ActiveIdSurelyAbsent(ListKind kind, const SubscriptionId& id) {
  KeptLook& kept = KeptLookOf(kind);
  DropKeptLook(kept);
  if (id.Length() == 0) return true;
  const ListFiles files = ResolveListFiles(kind);
  if (NothingToLookIn(files)) return true;
  LocklessLook look;
  if (LookWithoutLock(files, id.View(), look) == LookAnswer::Absent) return true;
  kept.held = true;
  kept.id = std::string(id.View());
  kept.list = files.list;
  kept.look = look;
  return false;
}

bool TakeActiveId(ListKind kind, const SubscriptionId& id, PendingConsume& pending, const Redeemer* redeemer) {
  pending.kind = kind;
  pending.active = false;
  if (id.Length() == 0) return false;
  const std::string listLabel = ListFileName(kind);
  const std::string backupLabel = BackupFileName(kind);
  pending.files = ResolveListFiles(kind);
  const ListFiles& files = pending.files;
  KeptLook& kept = KeptLookOf(kind);
  LocklessLook look;
  if (kept.held && kept.id == id.View() && kept.list == files.list) {
    look = kept.look;
    kept = KeptLook{};
  } else {
    DropKeptLook(kept);
    // Without any of these files no lock file is made.
    if (NothingToLookIn(files)) return false;
    // Most lookups find nothing, and those never wait for another node.
    if (LookWithoutLock(files, id.View(), look) == LookAnswer::Absent) return false;
  }

  pending.lock = LockListFile(files.lock);
  RecoverOrStop(files);
  // What the lookup found still stands when its file is still the list and
  // nothing is under way; otherwise the list is read again under the lock.
  bool found = look.answer == LookAnswer::Present && StillTheList(files, look);
  EndLocklessLook(look);
  if (!found) {
    platform::DosHandle listHandle = -1;
    if (platform::Files().Open(files.list.c_str(), platform::kOpenRead | platform::kShareCompatibility,
                               listHandle) != platform::kDosOk) {
      UnlockListKind(pending.lock);
      return false;
    }
    CheckFile(FindIdInList(listHandle, id.View(), found), listLabel + " read");
    CloseFile(listHandle, listLabel + " close");
  }
  if (!found) {
    UnlockListKind(pending.lock);
    return false;
  }

  // A backup that no journal explains was left by an earlier version of the
  // door: it may hold IDs the list lacks, and a sysop must compare the two
  // before anything is spent from this list.
  if (NameExists(files.backup)) {
    UnlockListKind(pending.lock);
    StopOnFileError(platform::kDosAccessDenied,
                    listLabel + ": " + backupLabel +
                        " is left from an update that did not finish; compare the two files and delete the wrong one");
  }
  Journal journal;
  journal.stage = JournalStage::Taken;
  journal.kind = kind;
  journal.id = std::string(id.View());
  if (redeemer != nullptr) {
    journal.callerName = redeemer->callerName;
    journal.userRecord = redeemer->userRecord;
    journal.fileName = redeemer->usersFile;
    journal.after = redeemer->after;
  }
  static bool restoreRegistered = false;
  if (!restoreRegistered) {
    RegisterExitHandler(RestorePendingConsume);
    restoreRegistered = true;
  }
  pendingConsume = &pending;
  // From the journal on, a stop settles the consume; a journal that is only
  // half put in place is cleared the same way.
  pending.active = true;
  CheckFile(WriteJournal(files, journal), JournalFileName(kind) + " write");
  RenameFile(files.list.c_str(), files.backup.c_str(), listLabel + " rename");
  TextWriter fresh;
  CreateTextFile(fresh, files.list.c_str());
  uint32_t removed = 0;
  const uint32_t plainEnd = CopyPlainEntriesWithout(files.backup, fresh, id.View(), removed, backupLabel);
  TextReader backup;
  CheckFile(OpenTextForReading(backup, files.backup.c_str()), backupLabel + " open");
  if (plainEnd > 0) {
    // On from a line's start, where no byte-order mark can stand.
    SeekFile(backup.handle, plainEnd, backupLabel + " seek");
    backup.begun = true;
  }
  removed += CopyEntriesWithout(backup, fresh, id.View());
  if (StoppedAtMark(backup) && CopyRest(backup, &fresh)) {
    ReportEvent(RecoveryEventKind::TailKept, kind,
                platform::ShownName(files.list) +
                    " holds entries after a Ctrl-Z: they were kept as they were, where no lookup sees them.");
  }
  CloseTextReader(backup);

  // The backup holds the only other copy of every ID: it goes only once the
  // new list and its directory entry are on disk.
  CommitTextFile(fresh, listLabel);
  CloseTextWriter(fresh);
  CommitDirectoryEntry(files.list.c_str(), listLabel);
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
  const ListFiles& files = pending.files;
  // Final from here: a stop now finishes instead of putting the list back.
  CheckFile(MarkJournalStage(files, JournalStage::Upgraded), JournalFileName(pending.kind) + " write");
  DeleteFile(files.backup.c_str(), BackupFileName(pending.kind) + " delete");
  CommitDirectoryEntry(files.backup.c_str(), BackupFileName(pending.kind));
  CheckFile(DeleteJournal(files), JournalFileName(pending.kind) + " delete");
  if (pendingConsume == &pending) pendingConsume = nullptr;
  pending.active = false;
  UnlockListKind(pending.lock);
}

bool ConsumeActiveId(ListKind kind, const SubscriptionId& id) {
  PendingConsume pending;
  if (!TakeActiveId(kind, id, pending)) return false;
  SettleConsume(pending);
  return true;
}
