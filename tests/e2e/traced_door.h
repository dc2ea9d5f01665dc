// The door run under strace, which meets one system call on one file
// before the call runs: it can kill the door there (SIGKILL, no chance to
// tidy up), make the call fail with an error the disk could give, or hold
// the door there a while, as a node that stopped in the middle would.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/strace_paths.h"

namespace e2e {

inline constexpr const char* kStrace = "/usr/bin/strace";

// Why strace cannot serve here; empty when it can.
inline std::string StraceProblem() {
  if (access(kStrace, X_OK) != 0) return "strace is not installed (tools/install_test_clients.sh)";
  // A host that forbids tracing (no ptrace in a container) cannot meet a call.
  if (std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true") != 0) return "strace cannot trace a process here";
  return "";
}

// The file's path with every link in it followed, as strace names files.
inline std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The start `launch` under strace, doing `what` ("signal=KILL",
// "error=EIO", "delay_enter=15000000") at the `when`-th call `call` on the
// file.
inline doortest::DoorLaunch Traced(doortest::DoorLaunch launch, const std::string& file, const std::string& call,
                                   const std::string& what, int when) {
  std::vector<std::string> arguments = {"-f", "-qq", "-o", "/dev/null"};
  for (const std::string& option : doortest::StracePathOptions({file}, launch.directory)) arguments.push_back(option);
  arguments.insert(arguments.end(), {"-e", "trace=" + call, "-e",
                                     "inject=" + call + ":" + what + ":when=" + std::to_string(when), launch.binary});
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  launch.binary = kStrace;
  launch.arguments = arguments;
  return launch;
}

}  // namespace e2e
