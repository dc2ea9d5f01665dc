// The options of the command line: a single argument that starts with "--"
// asks for the help text or the version, and is never a drop-file
// directory (a directory of such a name is given as ./--name). Two tools
// for the sysop take the command line whole: --check DIRECTORY, and
// --report with --json or nothing after it.
#pragma once

// Exit code of an option that the door does not know, or of a tool given
// the wrong arguments.
inline constexpr int kUnknownOptionExit = 64;  // EX_USAGE: no file error has this number

// When the command line is an option, answers it on standard output (an
// unknown option, or a tool's wrong arguments, on standard error) and
// returns the exit code: 0, kUnknownOptionExit, or the tool's own
// (kCheckProblemsExit). Otherwise returns -1 and the door runs.
int AnswerCommandOption(int argc, char** argv);
