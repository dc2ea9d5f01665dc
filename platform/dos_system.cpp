// The process services: the version the door sees, the command line, and
// the end of the process.
#include "platform/dos_system.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fossil_transport.h"
#include "platform/standins/dos_system_for_tests.h"

namespace platform {

namespace {

// 7.10: a version of the old single-tasking system, below 10, so the door
// does not take the machine for OS/2.
constexpr DosVersion kLinuxVersion{7, 10};

DosVersion versionForTest{};
std::vector<std::string> commandLine;  // the program itself first

}  // namespace

DosVersion GetDosVersion() { return versionForTest.major != 0 ? versionForTest : kLinuxVersion; }

void SetDosVersionForTest(DosVersion version) { versionForTest = version; }

void SetCommandLine(int argc, char** argv) {
  commandLine.assign(argv, argv + (argc > 0 ? argc : 0));
}

int ArgumentCount() { return commandLine.empty() ? 0 : static_cast<int>(commandLine.size()) - 1; }

std::string Argument(int number) {
  if (number < 1 || number > ArgumentCount()) return {};
  return commandLine[static_cast<size_t>(number)];
}

void EndProcess(uint8_t code) {
  // The door has run its own exit steps already. The FOSSIL ports give
  // their descriptors back in the mode they were found in (they are shared
  // with whoever started the door), buffered streams are written out, and
  // the process ends with std::_Exit: static destructors and atexit
  // handlers do not run, so nothing can write to the caller's link or the
  // terminal after this point.
  CloseFossilPorts();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace platform
