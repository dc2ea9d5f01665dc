// The door's entry: the platform first, then the door session layer, then
// the program.
#include "app/command_options.h"
#include "app/door_entry.h"
#include "door/door_session.h"
#include "platform/dos_system.h"
#include "platform/standard_descriptors.h"
#include "platform/stop_signals.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would
  // otherwise be given to that file, and a report meant for standard error
  // would be written into it.
  platform::OpenClosedStandardDescriptors();
  if (const int code = AnswerCommandOption(argc, argv); code >= 0) return code;
  platform::SetCommandLine(argc, argv);
  platform::InstallStopSignals();
  InitDoorSession();
  RunDoor();
}
