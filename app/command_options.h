// The options of the command line: a single argument that starts with "--"
// asks for the help text or the version, and is never a drop-file
// directory (a directory of such a name is given as ./--name).
#pragma once

// Exit code of an option that the door does not know.
inline constexpr int kUnknownOptionExit = 64;  // EX_USAGE: no file error has this number

// When the command line is one option, answers it on standard output (an
// unknown option on standard error) and returns the exit code: 0, or
// kUnknownOptionExit. Otherwise returns -1 and the door runs.
int AnswerCommandOption(int argc, char** argv);
