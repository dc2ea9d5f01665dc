// Other copies of the door running now for the same drop-file directory,
// that is on the same node: found through /proc, where every process shows
// its command line, its working directory and (for the sysop's own
// processes) its environment.
#pragma once

#include <string>
#include <vector>

struct RunningDoor {
  int pid = 0;
  std::string argument;   // its drop-file directory, as it was given
  std::string directory;  // its working directory, the door's; empty when it cannot be read
  bool settingsHidden = false;  // its environment cannot be read: found by the same argument alone
};

// The drop-file directory that an argument stands for, as a Linux path:
// a drive letter mapped through the DOS_DRIVE_X setting of `environment`
// (NUL-separated NAME=value entries; a drive without one is the root),
// backslashes as slashes, a relative name taken from `workingDirectory`,
// and the result made canonical where it exists.
std::string DropDirectoryOf(const std::string& argument, const std::string& workingDirectory,
                            const std::string& environment);

// The other door processes (this one left out) whose one argument stands for
// the same directory as `argument` does for this process; where a process's
// settings cannot be read, those given the same argument.
std::vector<RunningDoor> DoorsOnSameNode(const std::string& argument);
