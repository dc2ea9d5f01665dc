// The door's entry. The program's start-up and the validation run are built
// on the door session layer; until they exist the program only ends cleanly.
#include "common/stop_program.h"
#include "platform/dos_system.h"

int main(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  StopProgram(0);
}
