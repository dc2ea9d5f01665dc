// morven --check DIRECTORY: run from the door's directory with the argument
// a run gets, it reads what a run would read and tells the sysop what it
// finds (every file with its Linux path and state, the validation levels,
// the caller, journals waiting, locks held now, another door on the same
// node) and whether a redemption would work. It changes nothing: no file is
// made, written or removed, no journal is settled and no lock is kept.
#pragma once

#include <string>

// The exit code when a redemption would not work; each problem is printed
// with what mends it.
inline constexpr int kCheckProblemsExit = 1;

// Prints the check on standard output; answers 0 or kCheckProblemsExit.
int RunCheck(const std::string& argument);
