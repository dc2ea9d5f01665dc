// What the benchmarks that run the door in a child process share: making
// the demo BBS for a remote caller, reading what the caller receives until
// a text arrives, and waiting for the child within a bound, killing it when
// it is stuck.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

using Clock = std::chrono::steady_clock;

// The folder of a path.
inline std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// Makes the demo BBS for a remote caller under driveC with the built
// make_demo_bbs beside the door; doorDirectory is the door's directory that
// it prints.
inline bool MakeDemoBbs(const std::string& driveC, std::string& doorDirectory) {
  const std::string maker = Folder(MORVEN_BINARY) + "/make_demo_bbs";
  // This file is bench/bench_child.h of the repository; its demo folder is beside.
  const std::string demo = Folder(Folder(__FILE__)) + "/demo";
  const std::string command = "'" + maker + "' '" + demo + "' '" + driveC + "' remote";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return false;
  char line[4096] = "";
  const bool read = std::fgets(line, sizeof line, output) != nullptr;
  if (pclose(output) != 0 || !read) return false;
  doorDirectory = line;
  while (!doorDirectory.empty() && (doorDirectory.back() == '\n' || doorDirectory.back() == '\r')) {
    doorDirectory.pop_back();
  }
  return true;
}

// Reads from fd until the text has arrived; false at the bound, at end of
// input or on an error.
inline bool ReadUntil(int fd, std::string_view text, std::string& received, int boundMs) {
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(boundMs);
  while (received.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    received.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Waits for the child's end within the bound; a stuck child is killed.
// Answers its exit code, or -1 when it was killed or did not exit by
// itself. usage, when given, receives the child's resource use.
inline int WaitForChild(pid_t child, int boundMs, rusage* usage = nullptr) {
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(boundMs);
  rusage ignored{};
  rusage* use = usage != nullptr ? usage : &ignored;
  int status = 0;
  for (;;) {
    const pid_t done = wait4(child, &status, WNOHANG, use);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (Clock::now() > bound) {
      kill(child, SIGKILL);
      wait4(child, &status, 0, use);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace bench
