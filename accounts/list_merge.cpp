// Merging a delivered list into its active list.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "accounts/list_blocks.h"
#include "accounts/list_change.h"
#include "accounts/list_copy.h"
#include "accounts/list_lines.h"
#include "accounts/recovery_reports.h"
#include "common/file_checks.h"
#include "common/file_presence.h"
#include "common/own_names.h"
#include "common/stop_program.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

void ReportEvent(RecoveryEventKind what, ListKind kind, const std::string& text) {
  RecoveryEvent event;
  event.what = what;
  event.kind = kind;
  event.text = text;
  ReportRecovery(event);
}

// A delivery this run could not merge, and why: an ID in it must not be
// answered as in no list.
struct UnmergedDelivery {
  std::string delivered;  // resolved; empty when the name itself was refused
  uint16_t error = 0;
  std::string where;
};

std::vector<UnmergedDelivery> unmerged;

// Leaves the delivery for a later start, telling the sysop why.
void LeaveDelivery(ListKind kind, const std::string& delivered, uint16_t error, const std::string& where) {
  unmerged.push_back({delivered, error, where});
  const std::string name = delivered.empty() ? DeliveredFileName(kind) : PathOf(delivered);
  ReportEvent(RecoveryEventKind::DeliveryLeft, kind,
              name + " is not merged: " + where + " (error " + NumberText(error) +
                  "). It stays as it is for a later start.");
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

// Every delivered entry, for the report of IDs that stand twice, up to a
// bound: a merge keeps the same small memory and pace whatever it brings,
// so a larger delivery is left to morven --report, which says so. An empty
// line holds no ID.
struct DeliveredEntries {
  static constexpr size_t kLimit = 16384;
  std::vector<uint64_t> keys;
  bool tooMany = false;

  void Look(std::string_view line) {
    if (tooMany || line.empty()) return;
    if (keys.size() == kLimit) {
      tooMany = true;
      keys.clear();
      keys.shrink_to_fit();
      return;
    }
    keys.push_back(EntryKey(EntryOf(line)));
  }
};

// What a merge notes of the delivered lines on their way into the list.
struct DeliveredLooks {
  LowerCaseEntries lowerCase;
  DeliveredEntries entries;

  void Look(std::string_view line) {
    lowerCase.Look(line);
    entries.Look(line);
  }
};

// The first few entries of a report, then how many more. A control byte
// of an entry is shown as "?", so that none reaches the sysop's terminal.
std::string ShownEntries(const std::vector<uint64_t>& keys) {
  constexpr size_t kShown = 3;
  std::string text;
  for (size_t i = 0; i < keys.size() && i < kShown; ++i) {
    if (i > 0) text += ", ";
    for (const char c : KeyEntry(keys[i])) {
      const uint8_t byte = static_cast<uint8_t>(c);
      text += byte < 32 || byte == 127 ? '?' : c;
    }
  }
  if (keys.size() > kShown) text += " and " + NumberText(static_cast<int32_t>(keys.size() - kShown)) + " more";
  return text;
}

// The delivered entries (sorted, each once) that the named list holds, read
// once without the list's lock: this is a report, not a decision, so a
// change under way there may hide an entry from it, and a list that is
// missing or cannot be read reports nothing.
std::vector<uint64_t> EntriesAlsoIn(const std::string& list, const std::vector<uint64_t>& sorted) {
  std::vector<uint64_t> found;
  if (sorted.empty()) return found;
  WalkListLines(list, kEntryLength, [&](const ListLine& line) {
    if (line.length == 0) return;
    const uint64_t key = EntryKey(line.head);
    if (std::binary_search(sorted.begin(), sorted.end(), key)) found.push_back(key);
  });
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Tells the sysop of delivered IDs that stand twice: more than once in the
// delivery, or already in the other kind's list, from which a caller could
// redeem the ID a second time. The merge itself is as delivered.
void ReportDuplicates(DeliveredEntries& delivered, const std::string& deliveredLabel, const ListFiles& files) {
  if (delivered.tooMany) {
    ReportEvent(RecoveryEventKind::DuplicateIds, files.kind,
                deliveredLabel + ": more than " + NumberText(static_cast<int32_t>(DeliveredEntries::kLimit)) +
                    " IDs were delivered, too many for a merge to look through for IDs that stand twice; "
                    "morven --report lists them.");
    return;
  }
  std::vector<uint64_t>& keys = delivered.keys;
  std::sort(keys.begin(), keys.end());
  std::vector<uint64_t> twice;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] == keys[i - 1] && (twice.empty() || twice.back() != keys[i])) twice.push_back(keys[i]);
  }
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (!twice.empty()) {
    ReportEvent(RecoveryEventKind::DuplicateIds, files.kind,
                deliveredLabel + ": " + NumberText(static_cast<int32_t>(twice.size())) +
                    (twice.size() == 1 ? " ID stands" : " IDs stand") +
                    " more than once in the delivery: " + ShownEntries(twice) + ".");
  }
  const ListKind otherKind = files.kind == ListKind::Ten ? ListKind::TwentyFive : ListKind::Ten;
  const std::string otherLabel = ListFileName(otherKind);
  std::string other;
  if (platform::ResolveFileName(otherLabel.c_str(), other) != platform::kDosOk || other == files.list) return;
  const std::vector<uint64_t> inOther = EntriesAlsoIn(other, keys);
  if (inOther.empty()) return;
  ReportEvent(RecoveryEventKind::DuplicateIds, files.kind,
              deliveredLabel + ": " + NumberText(static_cast<int32_t>(inOther.size())) +
                  (inOther.size() == 1 ? " delivered ID already stands" : " delivered IDs already stand") + " in " +
                  otherLabel + " and could be redeemed from either list: " + ShownEntries(inOther) + ".");
}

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

// Tells each plain line of the bytes to the reports; the lower-case one
// only looks at lines where the bytes hold a lower-case letter at all.
void LookAtPlainLines(const char* bytes, size_t size, DeliveredLooks& looks) {
  const bool lowerCase = HoldsLowerCase(bytes, size);
  if (!lowerCase && looks.entries.tooMany) return;
  size_t at = 0;
  while (at < size) {
    const char* end = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
    const size_t next = static_cast<size_t>(end - bytes) + 1;
    const std::string_view line(bytes + at, next - at - 2);
    if (lowerCase) looks.lowerCase.Look(line);
    looks.entries.Look(line);
    if (!lowerCase && looks.entries.tooMany) return;
    at = next;
  }
}

// Appends the delivered list's plain lines from its start, as they are;
// answers where the line by line reading goes on from, and in reachedEnd
// whether that is the delivered list's end.
uint32_t AppendPlainLines(TextWriter& list, const std::string& delivered, const std::string& deliveredLabel,
                          DeliveredLooks& looks, bool& closeLastLine, bool& reachedEnd) {
  return WalkPlainLines(delivered, kMaxTextLength, deliveredLabel, [&](const char* lines, size_t size) {
    if (closeLastLine) {
      WriteTextPiece(list, "\r\n");
      closeLastLine = false;
    }
    LookAtPlainLines(lines, size, looks);
    WriteTextBlock(list, std::string_view(lines, size));
  }, &reachedEnd);
}

// Appends the delivered lines up to its mark; answers whether entries
// follow its mark.
bool AppendDelivered(TextWriter& list, const std::string& delivered, const std::string& deliveredLabel,
                     DeliveredLooks& looks) {
  // A last line without a line end would take the first delivered ID into
  // it, and neither could be redeemed any more.
  bool closeLastLine = list.lastLineOpen;
  bool reachedEnd = false;
  const uint32_t plainEnd = AppendPlainLines(list, delivered, deliveredLabel, looks, closeLastLine, reachedEnd);
  // Every line was plain: there is no mark, and nothing more to read.
  if (reachedEnd) return false;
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
    looks.Look(line);
    WriteTextLine(list, line);
  }
  const bool more = StoppedAtMark(source) && CopyRest(source, nullptr);
  CloseTextReader(source);
  return more;
}

// The delivered list goes, or, with entries after its mark, is kept under
// the first free name of ZUNA10.EOF, .E01 to .E99. A link at one of those
// names was never a kept delivery: it is removed, never followed.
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
    platform::NameKind standing = platform::NameKind::None;
    CheckFile(ClearLinkAt(kept.c_str(), standing), PathOf(kept) + " look");
    error = platform::Files().Rename(delivered.c_str(), kept.c_str());
  }
  CheckFile(error, KeptDeliveredName(label, 0) + " rename");
  CommitDirectoryEntry(kept.c_str(), label);
  ReportEvent(RecoveryEventKind::DeliveredKept, kind,
              shown + " holds entries after a Ctrl-Z: the part before it was merged into " + ListFileName(kind) +
                  " and the file is kept as " + platform::ShownName(kept) + ".");
}

// The delivered file must be one the door may delete once it is merged,
// or every later start would merge it again.
Settlement CheckDeliveredRemovable(const std::string& delivered) {
  uint16_t attributes = 0;
  if (platform::Files().GetAttributes(delivered.c_str(), attributes) != platform::kDosOk) return {};
  if ((attributes & platform::kAttrReadOnly) != 0) {
    return {platform::kDosAccessDenied, PathOf(delivered) + " is read-only: the door could not delete it once merged"};
  }
  return {};
}

// A backup that no journal explains was left by an earlier version of the
// door: it may hold IDs the list lacks, and the merge must not take its
// place. A link there was never one, and is cleared.
Settlement CheckNoBackupLeft(const ListFiles& files) {
  platform::NameKind backup = platform::NameKind::None;
  if (const uint16_t error = ClearLinkAt(files.backup.c_str(), backup)) {
    return {error, PathOf(files.backup) + " look"};
  }
  if (backup == platform::NameKind::None) return {};
  return {platform::kDosAccessDenied, PathOf(files.backup) +
                                          " is left from an update that did not finish; compare it with " +
                                          ListFileName(files.kind) + " and delete the wrong one"};
}

// Cuts the list at its first Ctrl-Z, where only marks and line ends follow.
void CutAtMark(const ListFiles& files, uint32_t offset) {
  const std::string label = ListFileName(files.kind);
  platform::DosHandle handle = -1;
  CheckFile(platform::Files().Open(files.list.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle),
            label + " open");
  SeekFile(handle, offset, label + " seek");
  uint16_t done = 0;
  CheckFile(platform::Files().Write(handle, "", 0, done), label + " cut");
  CloseFile(handle, label + " close");
}

}  // namespace

void MergeDeliveredList(std::string_view deliveredName, ListKind kind) {
  const std::string label(deliveredName);
  const std::string listLabel = ListFileName(kind);
  const ListFiles files = ResolveListFiles(kind);
  const std::string delivered = ResolveOrStop(label);
  const Settlement begun = BeginListChange(files);
  // A lock another node holds beyond the wait: the caller is told the door
  // is busy, and the delivery waits for a later run.
  if (begun.error == platform::kDosLockViolation) StopOnFileError(begun.error, begun.where);
  if (begun.error != platform::kDosOk) {
    ReportRefusal(files, begun);
    LeaveDelivery(kind, delivered, begun.error, begun.where);
    return;
  }
  // Another node may have merged the file while this one waited for the lock.
  if (!NameExists(delivered)) {
    DropListChange();
    return;
  }
  Settlement refused = CheckNoBackupLeft(files);
  if (refused.error == platform::kDosOk) refused = CheckListWritable(files);
  if (refused.error == platform::kDosOk) refused = CheckDeliveredRemovable(delivered);
  if (refused.error != platform::kDosOk) {
    DropListChange();
    LeaveDelivery(kind, delivered, refused.error, refused.where);
    return;
  }

  const ListMark mark = FindMark(files);
  Journal journal;
  journal.operation = JournalOperation::Merge;
  journal.stage = JournalStage::Merging;
  journal.kind = kind;
  journal.fileName = delivered;
  journal.method = mark.dataAfter ? MergeMethod::Rewrite : MergeMethod::Append;
  journal.oldLength = mark.offset;
  CheckFile(FingerprintFile(delivered, journal.deliveredSize, journal.deliveredPrint), label + " open");
  JournalListChange(journal);

  TextWriter list;
  bool keepDelivered = false;
  DeliveredLooks looks;
  if (journal.method == MergeMethod::Append) {
    if (!mark.exists) {
      CreateTextFile(list, files.list.c_str());
    } else {
      // Nothing but marks and line ends after the first mark: the list is
      // cut there, and the new lines take its place.
      if (mark.marked) CutAtMark(files, mark.offset);
      CheckFile(OpenTextForAppending(list, files.list.c_str()), listLabel + " open");
    }
    keepDelivered = AppendDelivered(list, delivered, label, looks);
  } else {
    // The tail after the mark must stay after the new lines: the list is
    // written anew through its backup.
    MoveListToBackup();
    CreateTextFile(list, files.list.c_str());
    CopyBytes(files.backup, 0, mark.offset, list, BackupFileName(kind));
    keepDelivered = AppendDelivered(list, delivered, label, looks);
    CopyBytes(files.backup, mark.offset, UINT32_MAX, list, BackupFileName(kind));
    ReportEvent(RecoveryEventKind::TailKept, kind,
                PathOf(files.list) +
                    " holds entries after a Ctrl-Z: they were kept after the merged lines, where no lookup sees them.");
  }
  // The delivered file is the only other copy of its IDs: it goes only
  // once the merged list and its directory entry are on disk.
  CommitListCopy(list);
  DisposeOfDelivered(delivered, label, keepDelivered, kind);
  FinishListChange();
  ReportLowerCase(looks.lowerCase, label, kind);
  ReportDuplicates(looks.entries, label, files);
}

void LeaveDeliveryTwins(ListKind kind, const std::string& deliveredName, const std::string& twins) {
  unmerged.push_back({"", platform::kDosFileNotFound, deliveredName + ": " + twins + " differ only in letter case"});
  ReportEvent(RecoveryEventKind::DeliveryLeft, kind,
              deliveredName + ": " + twins +
                  " differ only in letter case; neither is merged or deleted. Keep one of them under the name " +
                  deliveredName + ".");
}

void CheckUnmergedDeliveries(const SubscriptionId& id) {
  for (const UnmergedDelivery& delivery : unmerged) {
    bool found = true;
    // A name that could not be resolved cannot be read: it may hold the ID.
    if (!delivery.delivered.empty() && FindIdInFile(delivery.delivered, id.View(), found) != platform::kDosOk) {
      found = true;
    }
    if (found) StopOnFileError(delivery.error, delivery.where);
  }
}
