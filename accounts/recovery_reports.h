// What the lists' own repairs tell the sysop: an interrupted redemption put
// right at the next start, a merge finished or undone, bytes kept after a
// Ctrl-Z. The accounts code writes nothing on the screen; the program
// installs a reporter that shows, logs and records each event.
#pragma once

#include <string>

#include "accounts/id_lists.h"

enum class RecoveryEventKind : uint8_t {
  IdReturned,      // a redemption whose upgrade is not on disk: its ID is back in the list
  IdKeptSpent,     // a redemption whose upgrade is on disk: its ID stays spent
  MergeUndone,     // a merge that did not finish: the list is as before, the delivered list stays
  MergeFinished,   // a merge that had finished but for its cleaning up
  TailKept,        // bytes after a Ctrl-Z in a list were kept as they were
  DeliveredKept,   // a delivered list with entries after its Ctrl-Z was kept under another name
  LowerCaseEntries,  // delivered entries with lower-case letters, which no caller can type
};

struct RecoveryEvent {
  RecoveryEventKind what = RecoveryEventKind::IdReturned;
  ListKind kind = ListKind::Ten;
  std::string callerName;  // of a redemption; else empty
  std::string id;          // of a redemption; else empty
  std::string text;        // one sentence for the sysop, naming the files
};

using RecoveryReporter = void (*)(const RecoveryEvent& event);

// Installs the reporter; nullptr (the start) drops every event.
void SetRecoveryReporter(RecoveryReporter reporter);
void ReportRecovery(const RecoveryEvent& event);
