// The command line's options.
#include "app/command_options.h"

#include <cstdio>
#include <cstring>

#include "app/door_entry.h"

namespace {

// Handles a command line that is a single option before the door itself starts: help and version
// go to standard output, an unknown option to standard error. The caller gets an exit code, or -1,
// on which main goes on to the door.
constexpr const char* kHelpText =
    "Usage: morven DIRECTORY\n"
    "       morven --help | --version\n"
    "\n"
    "Subscription validation door for Renegade BBS. The BBS starts it for one\n"
    "caller, from the door's own directory, with the directory of the caller's\n"
    "drop file (DOOR.SYS, or DOOR32.SYS) as the argument, in DOS form or as a\n"
    "Linux path: morven 'C:\\RG\\TEMP\\NODE1\\'\n"
    "\n"
    "Settings (environment):\n"
    "  DOS_DRIVE_X=DIR           the directory that drive X: stands for (default /)\n"
    "  FOSSIL_COMn=TRANSPORT     the caller's link on COM port n: stdio (default),\n"
    "                            serial:DEVICE, listen:ADDRESS:PORT, fd:N or none\n"
    "  FOSSIL_CHARSET_COMn=SET   cp437 (default) or utf8 for the caller's terminal\n"
    "  DOOR_CONSOLE=none|tty     the sysop's screen: in memory only, or the terminal\n"
    "  DOOR_LOCK_WAIT=SECONDS    the longest wait for a lock (default 30)\n"
    "  DOOR_SYSLOG_FACILITY=F    the system log facility: user, daemon or local0\n"
    "                            to local7 (default local0)\n"
    "\n"
    "Exit code: 0, or a file error's number when the drop file cannot be read;\n"
    "64 for an unknown option. See morven(1).\n";

}  // namespace

int AnswerCommandOption(int argc, char** argv) {
  // argc counts the program name, so 2 means exactly one argument, and testing it first keeps
  // argv[1] from being read when there is none. With "--help X" the result is -1, and RunDoor's
  // own argument count check answers.
  if (argc != 2 || std::strncmp(argv[1], "--", 2) != 0) return -1;
  const char* option = argv[1];
  if (std::strcmp(option, "--help") == 0) {
    std::fputs(kHelpText, stdout);
    // Flushing here brings out a write error while the exit code can still tell it: a full disk
    // gives 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (std::strcmp(option, "--version") == 0) {
    std::printf("%s\n%s\n", kVersionLine, kNoticeLine);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "morven: unknown option '%s'\nTry 'morven --help'.\n", option);
  return kUnknownOptionExit;
}
