// Program start and end.
#include "app/door_entry.h"

#include <string>

#include "app/audit_trail.h"
#include "app/node_presence.h"
#include "app/run_end.h"
#include "app/validation_run.h"
#include "common/local_message.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "door/drop_file.h"
#include "door/fossil_calls.h"
#include "door/link.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/fossil.h"
#include "platform/lock_wait.h"
#include "platform/dos_system.h"
#include "platform/stop_signals.h"
#include "platform/system_log.h"
#include "term/color.h"
#include "term/output.h"

namespace {

// A start-up message: plain console output, the local screen only.
void StartupMessage(const char* text) { WriteLocalMessage(text); }

// True while the caller can still read what the door writes: the link is
// up and its carrier on, and no stop signal (taken as a lost carrier) came.
bool CallerOnLine() {
  const DoorSession& session = doorSession;
  if (!session.linkStarted || !session.online || platform::StopSignalReceived()) return false;
  return session.baudRate == 0 || (FossilStatus(session.comPort - 1) & 0x80) != 0;
}

// A run that a file error ends tells the caller so, in one short line,
// before the closing lines; the sysop has the report.
void TellCallerOfFileError() {
  const uint16_t error = CauseOfStop().fileError;
  if (error == 0 || !CallerOnLine()) return;
  // A line of its own, not the tail of the text in progress ("Checking
  // Subscription ID...", "Updating SID's...").
  WriteLine("", 1);
  SetForeground(12);
  WriteLine(error == platform::kDosLockViolation ? kBusyLine : kProblemLine, 1);
}

}  // namespace

void DoorExitHandler() {
  CloseAttemptOnStop();
  LogRunEnd();
  TellCallerOfFileError();
  SetForeground(3);
  WriteLine("", 1);
  WriteLine(kVersionLine, 1);
  WriteLine(kNoticeLine, 1);
  EndDoorSession();
}

void RunDoor() {
  platform::ConsoleNewLine();
  if (platform::ArgumentCount() != 1) {
    StartupMessage("Syntax: MORVEN.EXE <Path and to DOOR.SYS>");
    LogStartEnd("the door was given no drop-file directory");
    StopProgram(0);
  }
  // A platform setting that cannot be used stops the door before it
  // touches anything, with a message that names the setting.
  std::string problem = platform::ConsoleSettingProblem();
  if (problem.empty()) problem = platform::DriveSettingProblem();
  if (problem.empty()) problem = platform::FossilSettingProblem();
  if (problem.empty()) problem = platform::LockWaitSettingProblem();
  if (problem.empty()) problem = platform::SystemLogSettingProblem();
  if (!problem.empty()) {
    StartupMessage(problem.c_str());
    LogStartEnd(problem);
    StopProgram(0);
  }
  const std::string directory = WithTrailingBackslash(platform::Argument(1));
  ReadDropFile(directory);
  if (doorSession.status == SessionStatus::FileNotFound) {
    StartupMessage("ERROR: Drop file not found.");
    platform::ReportTriedPaths("ERROR: Drop file not found.",
                               {directory + kDoorSysName, directory + kDoor32SysName});
    LogStartEnd("drop file not found in " + platform::AbsoluteHostPath(directory.c_str()));
    StopProgram(0);
  }
  if (doorSession.status == SessionStatus::BadDropFile) {
    const std::string message =
        "ERROR: The drop file " + doorSession.dropFile + " cannot be used: " + doorSession.dropFileProblem + ".";
    StartupMessage(message.c_str());
    LogStartEnd(message.substr(7));
    StopProgram(0);
  }
  StartLinkFromDropFile(25);
  if (doorSession.status != SessionStatus::Ok) {
    // A stop signal while the link waited for its caller is no failure of
    // the driver: the sysop asked the door to stop.
    if (platform::StopSignalReceived()) {
      const std::string why = "stopped by " + platform::StopSignalName(platform::StopSignalNumber()) +
                              " before the caller's link was up";
      StartupMessage(("The door was " + why + ".").c_str());
      NoteRunEnd(why);
    } else {
      StartupMessage("ERROR: Unable to initialize fossil driver.");
      NoteRunEnd("the caller's link could not be started (no FOSSIL driver answered)", platform::LogSeverity::Error);
    }
    LogRunEnd();
    StopProgram(0);
  }
  // The sysop's screen takes over the terminal only now: a caller's link on
  // the same terminal has been opened by then, and the screen stays off it.
  platform::StartScreenView();
  RegisterExitHandler(DoorExitHandler);
  // The exit handler ends every stop with code 0, which would hide a file
  // error's report: it is written at once instead.
  ReportEveryFileError(true);
  HoldNodeNumber();
  RunValidation();
  StopProgram(0);
}
