// What stands beside a kind's list for the sysop's tools: the list itself,
// the journal of a change in progress (read, never acted on), its temporary
// name, the backup and the lock file. Looking changes nothing.
#pragma once

#include <string>

#include "accounts/list_files.h"
#include "accounts/list_journal.h"
#include "app/file_survey.h"

struct ListSurvey {
  ListKind kind = ListKind::Ten;
  FileSurvey list;
  // Beside the file the list finally leads to; none when the list's name has
  // letter-case twins, since then no file is the list.
  bool placed = false;
  ListFiles files;
  FileSurvey journal;
  FileSurvey journalTemp;
  FileSurvey backup;
  FileSurvey lock;
  JournalState state = JournalState::Absent;  // of the journal, when no link stands there
  Journal read;
  std::string why;  // how a damaged journal is damaged
};

ListSurvey SurveyList(ListKind kind);

// What a sound journal records, for the sysop: "a redemption of 1000001 by
// A CALLER (user record 1), its upgrade may have reached the record".
std::string JournalText(const Journal& journal);
// The stage's name in a word or two, for scripts: "taken", "upgrading", ...
const char* StageName(JournalStage stage);
