// The reporter of the lists' repairs.
#include "app/recovery_report.h"

#include <string>
#include <vector>

#include "accounts/recovery_reports.h"
#include "app/validation_log.h"
#include "common/local_message.h"
#include "platform/console.h"
#include "platform/system_log.h"

namespace {

// A log line of a repair: who, which ID, what became of it.
struct HeldLine {
  std::string name;
  std::string id;
  std::string_view result;
};

bool holding = false;
std::vector<HeldLine> heldLines;

std::string_view ResultOf(const RecoveryEvent& event) {
  const bool ten = event.kind == ListKind::Ten;
  if (event.what == RecoveryEventKind::IdReturned) return ten ? kResultReturned10 : kResultReturned25;
  return ten ? kResultSpent10 : kResultSpent25;
}

void WriteLogLine(const HeldLine& line) {
  BeginLogEntry(line.name, line.id);
  EndLogEntry(line.result);
}

void Report(const RecoveryEvent& event) {
  // The local screen: a message of its own line that the caller never sees.
  WriteLocalMessage(event.text, MessageStart::OwnLine);

  platform::WriteSystemLog(platform::LogSeverity::Warning, event.text);

  // A redemption put right leaves its line in the log; the list's own
  // repairs have no caller and no ID to log.
  const bool redemption = event.what == RecoveryEventKind::IdReturned || event.what == RecoveryEventKind::IdKeptSpent;
  if (!redemption || event.callerName.empty()) return;
  HeldLine line{event.callerName, event.id, ResultOf(event)};
  if (holding) {
    heldLines.push_back(std::move(line));
  } else {
    WriteLogLine(line);
  }
}

}  // namespace

void InstallRecoveryReports() { SetRecoveryReporter(Report); }

void HoldRecoveryLogLines(bool hold) {
  holding = hold;
  if (hold) return;
  std::vector<HeldLine> lines;
  lines.swap(heldLines);
  for (const HeldLine& line : lines) WriteLogLine(line);
}
