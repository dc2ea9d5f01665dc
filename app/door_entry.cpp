// Program start and end.
#include "app/door_entry.h"

#include <string>

#include "app/audit_trail.h"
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
  const DoorSession& s = doorSession;
  if (!s.linkStarted || !s.online || platform::StopSignalReceived()) return false;
  return s.baudRate == 0 || (FossilStatus(s.comPort - 1) & 0x80) != 0;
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
    StopProgram(0);
  }
  const std::string directory = WithTrailingBackslash(platform::Argument(1));
  ReadDropFile(directory);
  if (doorSession.status == SessionStatus::FileNotFound) {
    StartupMessage("ERROR: Drop file not found.");
    platform::ReportTriedPaths("ERROR: Drop file not found.",
                               {directory + kDoorSysName, directory + kDoor32SysName});
    StopProgram(0);
  }
  StartLinkFromDropFile(25);
  if (doorSession.status != SessionStatus::Ok) {
    StartupMessage("ERROR: Unable to initialize fossil driver.");
    StopProgram(0);
  }
  // The sysop's screen takes over the terminal only now: a caller's link on
  // the same terminal has been opened by then, and the screen stays off it.
  platform::StartScreenView();
  RegisterExitHandler(DoorExitHandler);
  // The exit handler ends every stop with code 0, which would hide a file
  // error's report: it is written at once instead.
  ReportEveryFileError(true);
  RunValidation();
  StopProgram(0);
}
