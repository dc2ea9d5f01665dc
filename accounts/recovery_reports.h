// What the lists' own repairs tell the sysop: an interrupted redemption put
// right, a merge finished or undone, a list refused, bytes kept after a
// Ctrl-Z. The accounts code writes nothing on the screen; the program
// installs a reporter that shows, logs and records each event.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/list_files.h"

enum class RecoveryEventKind : uint8_t {
  IdReturned,        // a redemption whose upgrade is not on the record: its ID is back in the list
  IdKeptSpent,       // a redemption whose upgrade reached the record: its ID stays spent
  MergeUndone,       // a merge that did not finish: the list is as before, the delivered list stays
  MergeFinished,     // a merge that had finished but for its cleaning up
  TailKept,          // bytes after a Ctrl-Z in a list were kept as they were
  DeliveredKept,     // a delivered list with entries after its Ctrl-Z was kept under another name
  LowerCaseEntries,  // delivered entries with lower-case letters, which no caller can type
  DuplicateIds,      // delivered IDs that stand twice: twice in the delivery, or already in the other list
  ListRefused,       // a list whose files cannot be put right: nothing is taken from it
  DeliveryLeft,      // a delivered list that cannot be merged now: it stays for a later start
  CleaningLeft,      // a change final on disk whose cleaning up failed: its journal waits
};

struct RecoveryEvent {
  RecoveryEventKind what = RecoveryEventKind::IdReturned;
  ListKind kind = ListKind::Ten;
  std::string callerName;  // of a redemption; else empty
  std::string id;          // of a redemption; else empty
  std::string text;        // one sentence for the sysop, naming the files
  // A redemption put right gets a line in the validation log. It is written
  // once: not when the same line already stands after logMark, where the
  // log ended when the repair began.
  bool logLine = false;
  uint32_t logMark = 0;
};

// Shows and records an event; answers 0 or the file error met writing its
// log line, which the repair must not pass over.
using RecoveryReporter = uint16_t (*)(const RecoveryEvent& event);
// Where the validation log ends now.
using LogMarker = uint32_t (*)();

// Installs the reporter; nullptr (the start) drops every event, and a log
// mark is then 0.
void SetRecoveryReporter(RecoveryReporter reporter, LogMarker marker = nullptr);
uint16_t ReportRecovery(const RecoveryEvent& event);
uint32_t CurrentLogMark();
