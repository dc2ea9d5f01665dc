// The command line's options.
#include "app/command_options.h"

#include <cstdio>
#include <cstring>

#include "app/check_tool.h"
#include "app/door_entry.h"
#include "app/report_tool.h"

namespace {

// One literal joined from adjacent strings and printed as it stands by --help. The numbers in it
// are typed by hand: a change to kUnknownOptionExit (64) or kCheckProblemsExit (1) has to be made
// here too.
constexpr const char* kHelpText =
    "Usage: morven DIRECTORY\n"
    "       morven --check DIRECTORY\n"
    "       morven --report [--json]\n"
    "       morven --help | --version\n"
    "\n"
    "Subscription validation door for Renegade BBS. The BBS starts it for one\n"
    "caller, from the door's own directory, with the directory of the caller's\n"
    "drop file (DOOR.SYS, or DOOR32.SYS) as the argument, in DOS form or as a\n"
    "Linux path: morven 'C:\\RG\\TEMP\\NODE1\\'\n"
    "\n"
    "The sysop's tools, run from the door's directory; neither changes anything:\n"
    "  --check DIRECTORY  reads what a run for DIRECTORY would read: every file\n"
    "                     with its Linux path and state, the levels, the caller,\n"
    "                     journals waiting, locks held, another door on the node;\n"
    "                     exit 1 when a redemption would not work, each problem\n"
    "                     printed with what mends it\n"
    "  --report [--json]  the IDs left in each list, IDs in both lists or twice in\n"
    "                     one, entries no caller can type, deliveries and journals\n"
    "                     waiting, the last redemptions; JSON for scripts\n"
    "\n"
    "Settings (environment):\n"
    "  DOS_DRIVE_X=DIR           the directory that drive X: stands for (default /)\n"
    "  FOSSIL_COMn=TRANSPORT     the caller's link on COM port n: stdio (default),\n"
    "                            serial:DEVICE, listen:ADDRESS:PORT, fd:N or none\n"
    "  FOSSIL_CHARSET_COMn=SET   cp437 (default) or utf8 for the caller's terminal\n"
    "  DOOR_CONSOLE=none|tty     the sysop's screen: none, in memory only; tty, the\n"
    "                            terminal even from its background (without one, a\n"
    "                            warning and memory only); unset, the terminal when\n"
    "                            the door is in its foreground\n"
    "  DOOR_LOCK_WAIT=SECONDS    the longest wait for a lock, 0 to 3600 (default 30)\n"
    "  DOOR_SYSLOG_FACILITY=F    the system log facility: user, daemon or local0\n"
    "                            to local7 (default local0)\n"
    "\n"
    "Exit code: 0, also when the drop file is missing or cannot be opened; a file\n"
    "error's number when reading an open drop file fails (100: a read error);\n"
    "64 for an unknown option or a tool's wrong arguments. See morven(1).\n";

// A tool given the wrong arguments.
int WrongArguments(const char* text) {
  // Standard error keeps the complaint out of standard output, where a script that asked for
  // --report --json reads its data.
  std::fprintf(stderr, "morven: %s\nTry 'morven --help'.\n", text);
  return kUnknownOptionExit;
}

}  // namespace

// main calls this before it installs the stop signals or sets up the door session, so the tools
// run without either. It takes every result of 0 or more as the exit code and starts the door on a
// negative one, so a tool must not return a negative number.
int AnswerCommandOption(int argc, char** argv) {
  if (argc < 2 || std::strncmp(argv[1], "--", 2) != 0) return -1;
  const char* option = argv[1];
  if (std::strcmp(option, "--check") == 0) {
    // argc counts the program's name, so 3 means the option and one directory.
    if (argc != 3) return WrongArguments("--check takes one argument, the drop file's directory as a run gets it");
    return RunCheck(argv[2]);
  }
  if (std::strcmp(option, "--report") == 0) {
    if (argc == 2) return RunReport(false);
    // Argument 2 is compared only once argc shows that it is there.
    if (argc == 3 && std::strcmp(argv[2], "--json") == 0) return RunReport(true);
    return WrongArguments("--report takes nothing, or --json");
  }
  // Any other option stands alone; with more arguments the door runs, and
  // tells its own syntax.
  if (argc != 2) return -1;
  if (std::strcmp(option, "--help") == 0) {
    std::fputs(kHelpText, stdout);
    // Output may sit in the buffer until the flush, so a failed write, to a full disk for example,
    // may show only here; it gives exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (std::strcmp(option, "--version") == 0) {
    // The same two constants close a run in DoorExitHandler, so both places show the same text.
    std::printf("%s\n%s\n", kVersionLine, kNoticeLine);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "morven: unknown option '%s'\nTry 'morven --help'.\n", option);
  return kUnknownOptionExit;
}
