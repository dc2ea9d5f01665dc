// An ID and the bytes of an active list and a delivered list. The ID is
// consumed from the list, the delivered list merged into a fresh copy of
// it, and the ID taken from the merged list in two steps (taken, then
// settled). After each step the files must be exactly what the list rules
// make of them:
//   - consume answers true exactly when some line's entry (its first 7
//     characters) before the first Ctrl-Z is the ID, byte for byte and of
//     the same length; the list is then rewritten as the entries of every
//     other line, in order, each with CR LF, followed by the bytes from the
//     first Ctrl-Z on, unchanged; it is left untouched otherwise;
//   - a taken ID leaves the old list, byte for byte, as the backup until it
//     is settled, and the backup goes then;
//   - merge writes every delivered line up to the delivered list's own
//     Ctrl-Z, cut to 255 with CR LF, where the list's data ends: at its end,
//     or in front of its first Ctrl-Z. A mark followed by nothing but marks
//     and line ends is cut off; one followed by anything else stays, with
//     all that follows it, after the new lines. An open last line is closed
//     first. The delivered list is deleted, or kept as ZUNA10.EOF (ZUNA25.EOF)
//     when entries follow its own mark;
//   - no backup is left behind, and the other kind's list is never touched.
//
// Input: a flag byte (bit 0 the kind, bit 1 no list before the merge, bit 2
// a filler line before the list and bit 3 one before the delivered list,
// each ending 1 to 16 bytes, bits 4-7, before the end of the door's text
// buffer), the ID's length (0 to 7) and bytes, a 16-bit split point, then
// the list bytes and the delivered bytes.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "accounts/list_change.h"
#include "common/text_files.h"
#include "fuzz/targets/reference.h"
#include "fuzz/targets/support.h"
#include "fuzz/targets/targets.h"

namespace id_lists_fuzz {

std::string EntryOf(const std::string& line) { return line.substr(0, kEntryLength); }

// The entry matches the ID: same length, same bytes. An empty ID matches
// nothing, as the door never looks one up.
bool Matches(const std::string& line, const std::string& id) { return !id.empty() && EntryOf(line) == id; }

std::string DeliveredName(ListKind kind) { return kind == ListKind::Ten ? "ZUNA10.TXT" : "ZUNA25.TXT"; }

// Where a delivered list with entries after its mark is kept.
std::string KeptDeliveredName(ListKind kind) { return kind == ListKind::Ten ? "ZUNA10.EOF" : "ZUNA25.EOF"; }

// The bytes from the first Ctrl-Z on; empty without one.
std::string FromMark(const std::string& bytes) {
  const size_t mark = bytes.find(fuzz::kCtrlZ);
  return mark == std::string::npos ? std::string() : bytes.substr(mark);
}

// True when something other than marks and line ends follows the first mark.
bool DataAfterMark(const std::string& bytes) {
  const std::string rest = FromMark(bytes);
  for (const char c : rest) {
    if (c != fuzz::kCtrlZ && c != '\r' && c != '\n') return true;
  }
  return false;
}

ListKind OtherKind(ListKind kind) { return kind == ListKind::Ten ? ListKind::TwentyFive : ListKind::Ten; }

// What a consume of the ID makes of the list: whether the ID is there, and
// the list rewritten without it.
bool RewriteWithout(const std::string& old, const std::string& id, std::string& rewritten) {
  bool held = false;
  rewritten.clear();
  for (const std::string& line : fuzz::ReferenceLines(old, true)) {
    if (Matches(line, id)) {
      held = true;
    } else {
      rewritten += EntryOf(line) + "\r\n";
    }
  }
  rewritten += FromMark(old);
  return held;
}

// The list after a consume that answered `answer`.
void CheckConsumed(ListKind kind, const std::string& id, const std::string& old, bool answer) {
  std::string rewritten;
  const bool held = RewriteWithout(old, id, rewritten);
  FUZZ_CHECK(answer == held);
  const std::string now = fuzz::HostFile(ListFileName(kind));
  FUZZ_CHECK(now == (held ? rewritten : old));
  for (const std::string& line : fuzz::ReferenceLines(now, true)) FUZZ_CHECK(!Matches(line, id));
}

// Consumes the ID from the list as it is on disk, looked up, taken and
// settled at once, and checks the outcome.
void ConsumeAndCheck(ListKind kind, const std::string& id) {
  const std::string old = fuzz::HostFile(ListFileName(kind));
  ListLookup look;
  LookUpActiveId(kind, SubscriptionId(id), look);
  const bool taken = TakeActiveId(look);
  if (taken) SettleTakenId();
  CheckConsumed(kind, id, old, taken);
  FUZZ_CHECK(!fuzz::HostFileExists(BackupFileName(kind)));
}

// Takes the ID in two steps and checks the list and its backup after each.
void TakeSettleAndCheck(ListKind kind, const std::string& id) {
  const std::string old = fuzz::HostFile(ListFileName(kind));
  ListLookup look;
  LookUpActiveId(kind, SubscriptionId(id), look);
  const bool taken = TakeActiveId(look);
  CheckConsumed(kind, id, old, taken);
  const ListChange& change = CurrentListChange();
  FUZZ_CHECK(change.journalled == taken && (!taken || change.files.kind == kind));
  std::string backup;
  FUZZ_CHECK(fuzz::ReadHostFile(BackupFileName(kind), backup) == taken);
  FUZZ_CHECK(!taken || backup == old);
  SettleTakenId();
  FUZZ_CHECK(!CurrentListChange().open);
  FUZZ_CHECK(!fuzz::HostFileExists(BackupFileName(kind)));
  CheckConsumed(kind, id, old, taken);
}

// Merges the delivered bytes into the list bytes (or into no list) and
// checks the merged list.
void MergeAndCheck(ListKind kind, const std::string& list, bool noList, const std::string& delivered) {
  const std::string listName = ListFileName(kind);
  const std::string deliveredName = DeliveredName(kind);
  if (noList) {
    fuzz::RemoveHostFile(listName);
  } else {
    fuzz::WriteHostFile(listName, list);
  }
  fuzz::WriteHostFile(deliveredName, delivered);
  const std::string keptName = KeptDeliveredName(kind);
  fuzz::RemoveHostFile(keptName);

  // The list's data ends at its first mark; what stays after the new lines
  // is the mark and all after it when anything but marks and line ends
  // follows it, else nothing.
  const std::string before = noList ? std::string() : list.substr(0, list.find(fuzz::kCtrlZ));
  const bool rewritten = !noList && DataAfterMark(list);
  const std::vector<std::string> added = fuzz::ReferenceLines(delivered, true);
  std::string expected = before;
  // Appended, a list that holds only the byte-order mark has no line open;
  // written anew, its bytes are copied as they are.
  const bool open = rewritten ? fuzz::ReferenceLastLineOpen(before) : fuzz::ReferenceOpenedLastLineOpen(before);
  if (!added.empty() && open) expected += "\r\n";
  for (const std::string& line : added) expected += line + "\r\n";
  if (rewritten) expected += FromMark(list);

  MergeDeliveredList(deliveredName, kind);
  const std::string merged = fuzz::HostFile(listName);
  FUZZ_CHECK(merged == expected);
  FUZZ_CHECK(!fuzz::HostFileExists(deliveredName));
  // Entries after the delivered list's own mark are never thrown away.
  std::string kept;
  FUZZ_CHECK(fuzz::ReadHostFile(keptName, kept) == DataAfterMark(delivered));
  FUZZ_CHECK(kept.empty() || kept == delivered);
  fuzz::RemoveHostFile(keptName);

  // Read back, the list is its old lines followed by every delivered line,
  // none joined onto another.
  if (before != fuzz::kByteOrderMark) {
    std::vector<std::string> lines = fuzz::ReferenceLines(before, true);
    lines.insert(lines.end(), added.begin(), added.end());
    FUZZ_CHECK(fuzz::ReferenceLines(merged, true) == lines);
  }
}

// Works in the scratch directory for as long as it lives, then goes back,
// so that libFuzzer's own relative paths (corpus, crash files) still hold.
class InScratchDirectory {
 public:
  InScratchDirectory() : home_(open(".", O_RDONLY | O_DIRECTORY)) {
    FUZZ_CHECK(home_ >= 0);
    FUZZ_CHECK(chdir(fuzz::ScratchDirectory().c_str()) == 0);
  }
  ~InScratchDirectory() {
    FUZZ_CHECK(fchdir(home_) == 0);
    close(home_);
  }
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;

 private:
  int home_;
};

}  // namespace id_lists_fuzz

int FuzzIdLists(const uint8_t* data, size_t size) {
  using namespace id_lists_fuzz;
  fuzz::PrepareProcess();
  // The lists have fixed names in the current directory.
  const InScratchDirectory inScratch;

  fuzz::InputBytes input(data, size);
  const uint8_t flags = input.Byte();
  const ListKind kind = (flags & 1) != 0 ? ListKind::TwentyFive : ListKind::Ten;
  const bool noList = (flags & 2) != 0;
  const std::string id = input.Take(input.Byte() % 8);
  const uint16_t split = input.Word();
  const std::string lists = input.Rest();
  const size_t at = split % (lists.size() + 1);
  const std::string filler(kTextBufferSize - 1 - (flags >> 4), 'F');
  const std::string list = ((flags & 4) != 0 ? filler : "") + lists.substr(0, at);
  const std::string delivered = ((flags & 8) != 0 ? filler : "") + lists.substr(at);

  // The other kind's list holds the same bytes and must never change.
  const std::string otherName = ListFileName(OtherKind(kind));
  fuzz::WriteHostFile(otherName, list);
  fuzz::RemoveHostFile(BackupFileName(kind));
  fuzz::RemoveHostFile(DeliveredName(OtherKind(kind)));

  fuzz::WriteHostFile(ListFileName(kind), list);
  ConsumeAndCheck(kind, id);
  MergeAndCheck(kind, list, noList, delivered);
  TakeSettleAndCheck(kind, id);
  FUZZ_CHECK(fuzz::HostFile(otherName) == list);
  return 0;
}
