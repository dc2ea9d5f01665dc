// The validation log. Several nodes may append at once: each entry is held
// until its result is known and then written as one whole line, under a lock
// on ZUNA_LOG.LCK that every copy of the door takes for the append, so lines
// of two nodes never interleave and two first entries never both write the
// header. The wait for the disk comes after the lock is let go.
#include "app/validation_log.h"

#include "common/file_checks.h"
#include "common/node_lock.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr const char* kLogName = "ZUNA_LOG.TXT";
constexpr const char* kLockName = "ZUNA_LOG.LCK";
constexpr const char* kHeader = "User Name                       ID#      Results  $$$";

// The entry last begun.
struct PendingEntry {
  bool open = false;    // begun, its line not written yet
  std::string columns;  // the name and ID half
  std::string result;   // known once EndLogEntry runs
};

PendingEntry pending;

void WriteHeader(TextWriter& writer) {
  WriteTextLine(writer, kHeader);
  WriteTextLine(writer, std::string(53, '-'));
}

// Opens the log at its end, creating it with its header when there is none.
// A log that holds nothing (a full disk can leave one of 0 bytes, and a
// lone end-of-file mark is cut away by the open) gets its header too. A log
// that is there but refused (read-only, locked by another program) is an
// unexpected file error: creating it anew would wipe its entries.
void OpenLog(TextWriter& writer) {
  const uint16_t error = OpenTextForAppending(writer, kLogName);
  if (error == 0) {
    if (FileSize(writer.handle, kLogName) == 0) WriteHeader(writer);
    return;
  }
  if (error != platform::kDosFileNotFound) CheckFile(error, kLogName);
  CreateTextFile(writer, kLogName);
  WriteHeader(writer);
}

}  // namespace

std::string LoggedText(std::string_view field) {
  std::string text(field);
  for (char& c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

void BeginLogEntry(std::string_view name, std::string_view id) {
  pending = PendingEntry{};
  pending.open = true;
  platform::DosHandle lock = TakeNodeLock(kLockName);
  TextWriter writer;
  OpenLog(writer);
  CloseTextWriter(writer);
  ReleaseNodeLock(lock, kLockName);
  pending.columns = LoggedText(FitText(name, 32) + FitText(id, 9));
}

void EndLogEntry(std::string_view result) {
  pending.result.assign(result);
  platform::DosHandle lock = TakeNodeLock(kLockName);
  TextWriter writer;
  OpenLog(writer);
  // A last line that lacks its line end (a log edited by hand) would take
  // the entry into it; the entry starts a line of its own.
  if (writer.lastLineOpen) WriteTextPiece(writer, "\r\n");
  WriteTextLine(writer, pending.columns + pending.result);
  // The line is whole in the file once written, so the lock is let go
  // before the wait for the disk: the nodes' waits for their lines to reach
  // the disk then overlap instead of queueing behind one another.
  FlushTextFile(writer, kLogName);
  ReleaseNodeLock(lock, kLockName);
  // On disk before the upgrade that follows a VALID line, so that a power
  // cut never keeps an upgrade whose line is lost.
  CommitTextFile(writer, kLogName);
  CloseTextWriter(writer);
  pending.open = false;
}

bool LogEntryPending() { return pending.open; }

std::string_view EntryResult() { return pending.result; }

void ForgetLogEntry() { pending = PendingEntry{}; }
