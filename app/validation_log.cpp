// The validation log. Several nodes may append at once: each entry is held
// until its result is known and then written as one whole line, under a lock
// on ZUNA_LOG.LCK that every copy of the door takes for the append, so lines
// of two nodes never interleave and two first entries never both write the
// header. The lock file sits beside the file the log's name finally leads
// to, so that doors whose logs link to one shared log share its lock too;
// it is one of the door's own names, never followed through a link. The
// wait for the disk comes after the lock is let go.
#include "app/validation_log.h"

#include "common/file_checks.h"
#include "common/node_lock.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr const char* kHeader = "User Name                       ID#      Results  $$$";

// The entry last begun.
struct PendingEntry {
  bool open = false;    // begun, its line not written yet
  std::string columns;  // the name and ID half
  std::string result;   // known once EndLogEntry runs
};

PendingEntry pending;

// The log's lock file, beside the log's final target.
std::string LockName() {
  std::string log;
  if (platform::ResolveFileName(kLogName, log) != platform::kDosOk) return kLogLockName;
  return platform::SiblingName(log, kLogLockName);
}

// The log's lock while this process holds it. A stop in the middle of an
// append leaves it held here; the repair that the stop writes next must
// not wait for its own process.
platform::DosHandle heldLock = -1;

void TakeLogLock() {
  if (heldLock >= 0) {
    platform::Files().Close(heldLock);
    heldLock = -1;
  }
  heldLock = TakeNodeLock(LockName().c_str());
}

void ReleaseLogLock() { ReleaseNodeLock(heldLock, kLogLockName); }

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
    // The open leaves the log at its end.
    uint32_t end = 0;
    CheckFile(platform::Files().Seek(writer.handle, 0, platform::SeekOrigin::Current, end), kLogName);
    if (end == 0) WriteHeader(writer);
    return;
  }
  if (error != platform::kDosFileNotFound) CheckFile(error, kLogName);
  CreateTextFile(writer, kLogName);
  WriteHeader(writer);
}

// The columns and result of an entry, as the log writes them.
std::string EntryLine(std::string_view name, std::string_view id, std::string_view result) {
  return LoggedText(FitText(name, 32) + FitText(id, 9)) + std::string(result);
}

// Writes the line at the end of the open log, starting a line of its own,
// and lets go of the lock before the wait for the disk: the nodes' waits
// for their lines to reach the disk then overlap instead of queueing.
void WriteEntryLine(TextWriter& writer, const std::string& line) {
  // A last line that lacks its line end (a log edited by hand) would take
  // the entry into it.
  if (writer.lastLineOpen) WriteTextPiece(writer, "\r\n");
  WriteTextLine(writer, line);
  FlushTextFile(writer, kLogName);
  ReleaseLogLock();
  CommitTextFile(writer, kLogName);
  CloseTextWriter(writer);
}

// True when the log holds the line, whole, at the start of a line at or
// after `since`; a log shorter than that is looked through from its start.
bool LogHoldsLineSince(const std::string& line, uint32_t since) {
  platform::FileService& files = platform::Files();
  platform::DosHandle handle = -1;
  if (files.Open(kLogName, platform::kOpenRead | platform::kShareDenyNone, handle) != platform::kDosOk) return false;
  const uint32_t size = FileSize(handle, kLogName);
  const uint32_t start = since <= size && since >= 2 ? since - 2 : 0;
  std::string bytes;
  SeekFile(handle, start, kLogName);
  char piece[8192];
  for (;;) {
    uint16_t done = 0;
    CheckFile(files.Read(handle, piece, sizeof piece, done), kLogName);
    if (done == 0) break;
    bytes.append(piece, done);
  }
  CloseFile(handle, kLogName);
  const std::string whole = line + "\r\n";
  for (size_t at = bytes.find(whole); at != std::string::npos; at = bytes.find(whole, at + 1)) {
    if ((start == 0 && at == 0) || (at > 0 && bytes[at - 1] == '\n')) return true;
  }
  return false;
}

}  // namespace

uint32_t LogEnd() {
  platform::DosHandle handle = -1;
  if (platform::Files().Open(kLogName, platform::kOpenRead | platform::kShareDenyNone, handle) != platform::kDosOk) {
    return 0;
  }
  uint32_t size = 0;
  if (platform::Files().Seek(handle, 0, platform::SeekOrigin::End, size) != platform::kDosOk) size = 0;
  platform::Files().Close(handle);
  return size;
}

void AppendLogEntryOnce(std::string_view name, std::string_view id, std::string_view result, uint32_t since) {
  const std::string line = EntryLine(name, id, result);
  TakeLogLock();
  if (LogHoldsLineSince(line, since)) {
    ReleaseLogLock();
    return;
  }
  TextWriter writer;
  OpenLog(writer);
  WriteEntryLine(writer, line);
}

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
  // A log as every run leaves it needs nothing, and the lock is not taken:
  // the nodes' attempts then take turns at the log once each, for the line.
  bool ready = false;
  const uint16_t error = TextReadyForAppending(kLogName, ready);
  if (ready) {
    pending.columns = EntryLine(name, id, "");
    return;
  }
  // A log that is there but refused is an unexpected file error, as below.
  if (error != platform::kDosOk && error != platform::kDosFileNotFound) CheckFile(error, kLogName);
  TakeLogLock();
  TextWriter writer;
  OpenLog(writer);
  CloseTextWriter(writer);
  ReleaseLogLock();
  pending.columns = EntryLine(name, id, "");
}

void EndLogEntry(std::string_view result) {
  pending.result.assign(result);
  TakeLogLock();
  TextWriter writer;
  OpenLog(writer);
  // On disk before the upgrade that follows a VALID line, so that a power
  // cut never keeps an upgrade whose line is lost.
  WriteEntryLine(writer, pending.columns + pending.result);
  pending.open = false;
}

bool LogEntryPending() { return pending.open; }

std::string_view EntryResult() { return pending.result; }

void ForgetLogEntry() { pending = PendingEntry{}; }
