// The audit trail in the system log.
#include "app/audit_trail.h"

#include "app/validation_log.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/system_log.h"

namespace {

// The attempt of the run, between the typed ID and its line.
struct Attempt {
  bool open = false;
  int node = 0;
  std::string caller;
  int userRecord = 0;
  std::string id;
};

Attempt attempt;

void WriteAttempt(platform::LogSeverity severity, std::string_view result) {
  if (!attempt.open) return;
  attempt.open = false;
  platform::WriteSystemLog(severity,
                           AttemptLine(attempt.node, attempt.caller, attempt.userRecord, attempt.id, result));
}

// The result text of the log as the trail writes it: its column blanks
// closed up ("VALID    $10" is "VALID $10").
std::string TrailResult(std::string_view result) {
  std::string text;
  for (const char c : result) {
    if (c == ' ' && !text.empty() && text.back() == ' ') continue;
    text += c;
  }
  return text;
}

}  // namespace

std::string AttemptLine(int node, std::string_view caller, int userRecord, std::string_view id,
                        std::string_view result) {
  return "node " + NumberText(node) + ", caller \"" + LoggedText(caller) + "\", user record " +
         NumberText(userRecord) + ", ID \"" + LoggedText(id) + "\": " + std::string(result);
}

void BeginAttempt(std::string_view id) {
  const DoorSession& session = doorSession;
  attempt = Attempt{true, session.nodeNumber, session.callerName.Text(), session.userRecordNumber, std::string(id)};
  ForgetLogEntry();
}

void FinishAttempt(std::string_view result) { WriteAttempt(platform::LogSeverity::Notice, TrailResult(result)); }

void RefuseAttempt(std::string_view why) {
  WriteAttempt(platform::LogSeverity::Warning, "refused, " + std::string(why));
}

void CloseAttemptOnStop() {
  if (!attempt.open) return;
  const StopCause& cause = CauseOfStop();
  const std::string why = cause.fileError != 0
                              ? "file error " + NumberText(cause.fileError) + " at " + cause.where
                              : std::string("the run stopped");
  std::string result;
  if (!EntryResult().empty()) {
    // The lookup had its answer when the stop came.
    result = TrailResult(EntryResult()) + " found, then " + why;
  } else {
    result = "refused, " + why;
  }
  if (LogEntryPending()) result += "; not in ZUNA_LOG.TXT";
  WriteAttempt(platform::LogSeverity::Warning, result);
}
