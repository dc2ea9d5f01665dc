// Putting a list right after a redemption or a merge that did not finish:
// the journal beside the list says what was in progress, and the files say
// how far it got.
//
// - A redemption taken but not upgraded (its record lacks the upgrade): the
//   backup, which still holds the ID, becomes the list again.
// - A redemption whose upgrade is on the record: the ID stays spent and the
//   backup goes.
// - A merge whose delivered list is still there: undone (the list cut back,
//   or its backup put back), so that the delivered list is merged afresh.
//   A merge whose delivered list is gone: finished.
//
// Every repair is reported (accounts/recovery_reports.h). The repairs never
// stop the program themselves: they answer 0 or a file error, with where it
// happened.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/list_files.h"

// Repairs the kind's files; the caller holds the kind's lock. With report
// off (a stop putting back what it had begun) nothing is reported.
uint16_t RecoverListFiles(const ListFiles& files, std::string& where, bool report = true);

// The same under a check that stops on a file error.
void RecoverOrStop(const ListFiles& files);

// At the start of a run: for each kind whose journal (or its temporary) is
// there, takes the kind's lock, looks again, and repairs.
void RecoverIdLists();
