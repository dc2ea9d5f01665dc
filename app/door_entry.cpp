// Program start and end.
#include "app/door_entry.h"

#include <string>

#include "app/validation_run.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "door/drop_file.h"
#include "door/link.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/fossil.h"
#include "platform/dos_system.h"
#include "term/color.h"
#include "term/output.h"

namespace {

// A start-up message: plain console output, the local screen only.
void StartupMessage(const char* text) {
  platform::SetLocalMessageEcho(true);
  platform::ConsoleWriteText(text);
  platform::ConsoleNewLine();
  platform::SetLocalMessageEcho(false);
}

}  // namespace

void DoorExitHandler() {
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
  if (!problem.empty()) {
    StartupMessage(problem.c_str());
    StopProgram(0);
  }
  ReadDropFile(WithTrailingBackslash(platform::Argument(1)));
  if (doorSession.status == SessionStatus::FileNotFound) {
    StartupMessage("ERROR: Drop file not found.");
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
