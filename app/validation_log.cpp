// The validation log. Several nodes may append at once: each entry is held
// until its result is known and then written as one whole line, under a lock
// on ZUNA_LOG.LCK that every copy of the door takes for the append, so lines
// of two nodes never interleave and two first entries never both write the
// header.
#include "app/validation_log.h"

#include <string>

#include "common/file_checks.h"
#include "common/node_lock.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr const char* kLogName = "ZUNA_LOG.TXT";
constexpr const char* kLockName = "ZUNA_LOG.LCK";
constexpr const char* kHeader = "User Name                       ID#      Results  $$$";

// The first half of the entry, from BeginLogEntry to EndLogEntry.
std::string pendingEntry;

// Opens the log at its end, creating it with its header when there is none.
// A log that is there but refused (read-only, locked by another program)
// is an unexpected file error: creating it anew would wipe its entries.
void OpenLog(TextWriter& writer) {
  const uint16_t error = OpenTextForAppending(writer, kLogName);
  if (error == 0) return;
  if (error != platform::kDosFileNotFound) CheckFile(error, kLogName);
  CreateTextFile(writer, kLogName);
  WriteTextLine(writer, kHeader);
  WriteTextLine(writer, std::string(53, '-'));
}

}  // namespace

void BeginLogEntry(std::string_view name, std::string_view id) {
  platform::DosHandle lock = TakeNodeLock(kLockName);
  TextWriter writer;
  OpenLog(writer);
  CloseTextWriter(writer);
  ReleaseNodeLock(lock, kLockName);
  pendingEntry = FitText(name, 32) + FitText(id, 9);
}

void EndLogEntry(std::string_view result) {
  platform::DosHandle lock = TakeNodeLock(kLockName);
  TextWriter writer;
  OpenLog(writer);
  // A last line that lacks its line end (a log edited by hand) would take
  // the entry into it; the entry starts a line of its own.
  if (writer.lastLineOpen) WriteTextPiece(writer, "\r\n");
  WriteTextLine(writer, pendingEntry + std::string(result));
  CloseTextWriter(writer);
  ReleaseNodeLock(lock, kLockName);
  pendingEntry.clear();
}
