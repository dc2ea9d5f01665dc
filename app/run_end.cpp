// The end line of every run.
#include "app/run_end.h"

#include <string>

#include "app/validation_log.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/dos_files.h"
#include "platform/stop_signals.h"
#include "platform/system_log.h"

namespace {

// Empty means nothing was noted; LogRunEnd then goes on to the normal end.
std::string noted;
platform::LogSeverity notedSeverity = platform::LogSeverity::Warning;

void Write(platform::LogSeverity severity, const std::string& who, const std::string& why) {
  platform::WriteSystemLog(severity, who + ": the run ended: " + why);
}

}  // namespace

// A later note replaces an earlier one, text and severity together. The text is copied, so the
// caller's need not last.
void NoteRunEnd(std::string_view why, platform::LogSeverity severity) {
  noted.assign(why);
  notedSeverity = severity;
}

// The causes are tried from the strongest down, and the first that applies gives the one line: a
// file error, the session's end, the note, the normal end.
void LogRunEnd() {
  const DoorSession& session = doorSession;
  const std::string who =
      "node " + NumberText(session.nodeNumber) + ", caller \"" + LoggedText(session.callerName.Text()) + "\"";
  const StopCause& cause = CauseOfStop();
  // Must come before the general test below, which would log a busy lock as an Error and not as a
  // Warning.
  if (cause.fileError == platform::kDosLockViolation) {
    Write(platform::LogSeverity::Warning, who,
          "busy, a lock could not be had in time (error 33 at " + cause.where + ")");
    return;
  }
  if (cause.fileError != 0) {
    Write(platform::LogSeverity::Error, who,
          "file error " + NumberText(cause.fileError) + " at " + cause.where);
    return;
  }
  switch (session.ended) {
    case SessionEnd::LostCarrier: Write(platform::LogSeverity::Warning, who, "the caller hung up"); return;
    case SessionEnd::StopSignal:
      Write(platform::LogSeverity::Warning, who,
            "stopped by " + platform::StopSignalName(platform::StopSignalNumber()));
      return;
    case SessionEnd::Inactivity: Write(platform::LogSeverity::Warning, who, "keyboard inactivity"); return;
    case SessionEnd::TimeLimit: Write(platform::LogSeverity::Warning, who, "the caller's time ran out"); return;
    // The session gave no cause of its own, so the note decides.
    case SessionEnd::None: break;
  }
  if (!noted.empty()) {
    Write(notedSeverity, who, noted);
    return;
  }
  Write(platform::LogSeverity::Notice, who, "normally");
}

// Takes nothing from doorSession, since node and caller come with the drop file.
void LogStartEnd(std::string_view why) {
  Write(platform::LogSeverity::Error, "before a drop file was read", std::string(why));
}
