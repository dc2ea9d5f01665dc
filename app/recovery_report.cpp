// The reporter of the lists' repairs.
#include "app/recovery_report.h"

#include <string>

#include "accounts/recovery_reports.h"
#include "app/validation_log.h"
#include "common/local_message.h"
#include "platform/system_log.h"

namespace {

std::string_view ResultOf(const RecoveryEvent& event) {
  const bool ten = event.kind == ListKind::Ten;
  if (event.what == RecoveryEventKind::IdReturned) return ten ? kResultReturned10 : kResultReturned25;
  return ten ? kResultSpent10 : kResultSpent25;
}

uint16_t Report(const RecoveryEvent& event) {
  // The local screen: a message of its own line that the caller never sees.
  // Repairs are made before the caller's first screen, which would clear
  // the message at once: it is shown again below it.
  WriteEarlyNotice(event.text);
  const bool refusal = event.what == RecoveryEventKind::ListRefused;
  platform::WriteSystemLog(refusal ? platform::LogSeverity::Error : platform::LogSeverity::Warning, event.text);
  // A redemption put right leaves its line in the log; the list's own
  // repairs have no caller and no ID to log.
  const bool redemption = event.what == RecoveryEventKind::IdReturned || event.what == RecoveryEventKind::IdKeptSpent;
  if (redemption && event.logLine) AppendLogEntryOnce(event.callerName, event.id, ResultOf(event), event.logMark);
  return 0;
}

uint32_t Mark() { return LogEnd(); }

}  // namespace

void InstallRecoveryReports() { SetRecoveryReporter(Report, Mark); }
