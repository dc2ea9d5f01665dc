// The shared volume, through tools/shared_tree.sh.
#include "shared_volume.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace reliability {

const char* MountModeName(MountMode mode) {
  switch (mode) {
    case MountMode::Default: return "default";
    case MountMode::CachesOff: return "caches-off";
    case MountMode::DirectIo: return "direct-io";
  }
  return "?";
}

std::string SharedTreeScript() {
  // MORVEN_TEST_DATA is <repository>/tests/data.
  return (std::filesystem::path(MORVEN_TEST_DATA).parent_path().parent_path() / "tools" / "shared_tree.sh").string();
}

CommandResult RunCommand(const std::string& line) {
  CommandResult result;
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

namespace {

// A watcher outside this process and its process group, which takes the
// volume down and removes its folder once this process is gone, however it
// went: a test killed at its bound or by Ctrl-C must not leave a volume
// mounted and its daemons running. After a normal end it finds nothing left
// to do.
void WatchOver(const std::string& folder, const std::string& scratch) {
  const std::string line = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; " +
                           SharedTreeScript() + " down " + folder + "; rm -rf " + scratch;
  const pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    // The watcher is this child's child, so that it is nobody's once the
    // child has ended, and in a session of its own.
    setsid();
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(child, nullptr, 0);
}

}  // namespace

std::string SharedVolumeProblem() {
  const CommandResult check = RunCommand(SharedTreeScript() + " check");
  if (check.status == 0) return "";
  std::string reason = check.output;
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return reason.empty() ? "tools/shared_tree.sh check failed" : reason;
}

SharedVolume::SharedVolume(MountMode mode) : mode_(mode) {
  if (!scratch_.Made()) {
    problem_ = "no scratch folder";
    return;
  }
  folder_ = scratch_.File("volume");
  mountA_ = folder_ + "/a";
  mountB_ = folder_ + "/b";
  WatchOver(folder_, scratch_.Path());
  const CommandResult up = RunCommand(SharedTreeScript() + " up " + folder_ + " " + MountModeName(mode));
  // Torn down whatever came of it: a failed up cleans up after itself, and
  // a second down finds nothing.
  up_ = true;
  if (up.status != 0 || up.output.find(mountA_ + "\n" + mountB_ + "\n") == std::string::npos) {
    problem_ = "tools/shared_tree.sh up " + std::string(MountModeName(mode)) + " failed (status " +
               std::to_string(up.status) + "): " + up.output;
  }
}

SharedVolume::~SharedVolume() { Down(); }

std::string SharedVolume::Down() {
  if (!up_) return "";
  up_ = false;
  const CommandResult down = RunCommand(SharedTreeScript() + " down " + folder_);
  return down.status == 0 ? "" : "tools/shared_tree.sh down: " + down.output;
}

}  // namespace reliability
