// The door as a remote caller meets it: a demo BBS made by the built
// make_demo_bbs in a fresh folder, the built door started on it as a child
// process, and bounded reads of what the door sends. Every wait here has a
// limit, and a child still running at the end is killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal_emulator.h"
#include "tests/support/door_process.h"

namespace clients_test {

// A demo BBS whose DOOR.SYS has a remote caller on COM1.
struct DemoBbs {
  std::string driveC;   // DOS_DRIVE_C
  std::string doorDir;  // <driveC>/DOORS/MORVEN, where the door is started
};

// Writes the demo BBS into <folder>/drive_c; false with a reason on failure.
bool MakeRemoteDemo(const std::string& folder, DemoBbs& bbs, std::string& problem);

// Starts the door on the BBS, with the settings added to an environment
// cleared of the door's own settings, in a process group of its own; the
// descriptors become its standard input, output and error (-1 leaves one
// as the test's), and passed, when given, its descriptor 3, as a host
// passes a caller's socket.
bool StartDoor(doortest::ChildProcess& door, const DemoBbs& bbs, const std::vector<std::string>& settings,
               int input, int output, int error, std::string& problem, int passed = -1);
// Starts the door as a host that uses a pseudo-terminal does: in a
// session of its own whose controlling terminal is the terminal side,
// which becomes its standard input, output and error.
bool StartDoorOnTerminal(doortest::ChildProcess& door, const DemoBbs& bbs,
                         const std::vector<std::string>& settings, int terminal, std::string& problem);

// Runs a program to its end within the limit, with the settings added to
// the environment; its standard output goes to output when given. The exit
// code, or less than 0 when it ended by a signal, had to be killed or could
// not start.
int RunCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& settings,
               std::string* output, int limitMs);

// Reads from fd into the emulator (and the transcript) until the condition
// holds, the other side closes, or the limit passes; returns the condition.
bool ReadUntil(int fd, TerminalEmulator& screen, std::string& transcript,
               const std::function<bool()>& condition, int limitMs);

// Reads lines from fd until one contains the text, within the limit;
// returns that line, or empty.
std::string ReadLineWith(int fd, const std::string& text, int limitMs);

// The port the door announced in its error file, looked for until the
// limit passes; 0 when none came. Between two looks `meanwhile` runs,
// which waits a little.
int PortAnnouncedIn(const std::string& errorFile, int limitMs, const std::function<void()>& meanwhile);

// The port in a "waiting for a telnet caller on 127.0.0.1:<port>" line, or 0.
int AnnouncedPort(const std::string& line);

// The PATH entry of a program, or empty when it is not installed.
std::string FindProgram(const std::string& name);

}  // namespace clients_test
