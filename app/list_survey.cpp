// Looking beside the lists.
#include "app/list_survey.h"

#include "common/text_helpers.h"
#include "platform/dos_files.h"

// Looks at the list first, then at the names beside the file it resolves to, so a list reached
// through a link has its journal, backup and lock looked for at the link's end. When the list
// cannot be placed, the other surveys keep their defaults: nothing there, and a journal state of
// Absent.
ListSurvey SurveyList(ListKind kind) {
  ListSurvey survey;
  survey.kind = kind;
  survey.list = SurveyFile(ListFileName(kind));
  // The kind is not tested: a missing list with no error recorded still counts as placed, and a
  // journal beside it is still found.
  survey.placed = survey.list.twins.empty() && survey.list.error == platform::kDosOk;
  if (!survey.placed) return survey;
  survey.files.kind = kind;
  survey.files.list = survey.list.resolved;
  PlaceBesideList(survey.files);
  survey.journal = SurveyFile(survey.files.journal);
  survey.journalTemp = SurveyFile(survey.files.journalTemp);
  survey.backup = SurveyFile(survey.files.backup);
  survey.lock = SurveyFile(survey.files.lock);
  // A link at the journal's name is removed by the next start, never read
  // through; anything else there is read as recovery reads it.
  if (!survey.journal.link && survey.journal.kind != platform::NameKind::None) {
    uint16_t error = platform::kDosOk;
    survey.state = ReadJournal(survey.files, survey.read, error, survey.why);
  }
  return survey;
}

const char* StageName(JournalStage stage) {
  switch (stage) {
    case JournalStage::Merging: return "merging";
    case JournalStage::Taken: return "taken";
    case JournalStage::Upgrading: return "upgrading";
    case JournalStage::Returning: return "returning";
    case JournalStage::Spending: return "spending";
  }
  // Reached only by a value outside the enumeration. With no default case above, compilers can
  // warn when a new stage is not handled.
  return "unknown";
}

std::string JournalText(const Journal& journal) {
  if (journal.operation == JournalOperation::Merge) {
    return "a merge of " + platform::ShownName(journal.fileName) +
           " that did not finish; the next start undoes it and merges the delivery again, or finishes it when "
           "the delivery is gone";
  }
  std::string text = "a redemption of " + journal.id;
  // Record 0 counts as a user record; a negative number leaves the caller out. With ID 1000001,
  // record 1 and stage Taken the text runs "a redemption of 1000001 by A CALLER (user record 1),
  // taken before its upgrade was begun; ...".
  if (journal.userRecord >= 0) {
    text += " by " + journal.callerName + " (user record " + NumberText(journal.userRecord) + ")";
  }
  switch (journal.stage) {
    case JournalStage::Taken: return text + ", taken before its upgrade was begun; the next start puts it back";
    case JournalStage::Upgrading:
      return text + ", whose upgrade may have reached the record; the next start reads the record and settles it";
    case JournalStage::Returning: return text + ", being put back into its list; the next start finishes that";
    case JournalStage::Spending: return text + ", staying spent; the next start finishes that";
    case JournalStage::Merging: break;
  }
  return text;
}
