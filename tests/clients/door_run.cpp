// Running the built door for the client tests.
#include "door_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_dir.h"
#include "tools/bbs_tree.h"


namespace clients_test {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at least 0.
int Left(Clock::time_point deadline) {
  // The cast drops fractions of a millisecond, so a last 0.9 ms already counts as 0 and the loops
  // below take the limit as passed.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A negative timeout would make poll wait without end, hence the floor of 0.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The door on the demo BBS, started as a BBS starts it for its door
// directory.
doortest::DoorLaunch DemoLaunch(const DemoBbs& bbs, const std::vector<std::string>& settings) {
  doortest::DoorLaunch launch;
  launch.binary = MORVEN_BINARY;
  launch.directory = bbs.doorDir;
  launch.arguments = {bbs_tree::kDosDoorFolder};
  launch.environment = settings;
  return launch;
}

}  // namespace

// The maker program is looked for beside the door's binary. The paths in bbs are filled in before
// it runs, so they are set even when it then fails.
bool MakeRemoteDemo(const std::string& folder, DemoBbs& bbs, std::string& problem) {
  const std::filesystem::path binary(MORVEN_BINARY);
  const std::string maker = (binary.parent_path() / "make_demo_bbs").string();
  // MORVEN_TEST_DATA is <repository>/tests/data; the demo's texts are in
  // <repository>/demo.
  const std::string demo =
      (std::filesystem::path(MORVEN_TEST_DATA).parent_path().parent_path() / "demo").string();
  if (access(maker.c_str(), X_OK) != 0) {
    problem = maker + " is not built (it is part of the default build)";
    return false;
  }
  bbs.driveC = folder + "/drive_c";
  bbs.doorDir = bbs_tree::DoorFolder(bbs.driveC);
  // mkdir makes one level only, so the folder itself must exist already.
  mkdir(bbs.driveC.c_str(), 0755);
  if (RunCommand({maker, demo, bbs.driveC, "remote"}, {}, nullptr, 30000) != 0) {
    problem = "make_demo_bbs failed on " + demo;
    return false;
  }
  return true;
}

int RunCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& settings,
               std::string* output, int limitMs) {
  // Both arguments[0] and begin() + 1 below need at least one element.
  if (arguments.empty()) return -1;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  doortest::DoorLaunch launch;
  launch.binary = arguments[0];
  launch.arguments.assign(arguments.begin() + 1, arguments.end());
  launch.environment = settings;
  doortest::DoorDescriptors descriptors;
  descriptors.output = pipeEnds[1];
  descriptors.ownSession = false;
  doortest::ChildProcess child;
  const bool started = child.Start(launch, descriptors);
  // The parent's copy of the write end has to go before the reading starts. While it stayed open,
  // the read would see no end of the stream after the child's exit, and the loop would run to the
  // limit.
  close(pipeEnds[1]);
  if (!started) {
    close(pipeEnds[0]);
    return -1;
  }
  // The output is read to its end (or the limit) before the exit is
  // waited for, so that a child writing much never blocks on the pipe.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  char buffer[4096];
  for (int left = Left(deadline); left > 0; left = Left(deadline)) {
    pollfd p{pipeEnds[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    // Without an output string the bytes are still read and dropped, which keeps the pipe from
    // filling.
    if (output != nullptr) output->append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  // Reading and waiting share one limit: of 30000 ms, a child that took 12000 ms to close its
  // output has 18000 ms left to exit.
  return child.Finish(Left(deadline));
}

// The caller's own copies of the descriptors stay open here. The caller closes them after the
// start, or its reads may not see the stream end when the door exits.
bool StartDoor(doortest::ChildProcess& door, const DemoBbs& bbs, const std::vector<std::string>& settings,
               int input, int output, int error, std::string& problem, int passed) {
  doortest::DoorDescriptors descriptors;
  descriptors.input = input;
  descriptors.output = output;
  descriptors.error = error;
  descriptors.passed = passed;
  descriptors.ownSession = false;
  if (door.Start(DemoLaunch(bbs, settings), descriptors)) return true;
  problem = std::string("fork: ") + std::strerror(errno);
  return false;
}

bool StartDoorOnTerminal(doortest::ChildProcess& door, const DemoBbs& bbs,
                         const std::vector<std::string>& settings, int terminal, std::string& problem) {
  doortest::DoorDescriptors descriptors;
  descriptors.terminal = terminal;
  if (door.Start(DemoLaunch(bbs, settings), descriptors)) return true;
  problem = std::string("fork: ") + std::strerror(errno);
  return false;
}

bool ReadUntil(int fd, TerminalEmulator& screen, std::string& transcript,
               const std::function<bool()>& condition, int limitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  char buffer[4096];
  // The condition is tested before the first read, so a screen that already satisfies it costs no
  // wait. Bytes that follow the awaited text in the same read are fed to the screen as well.
  while (!condition()) {
    const int left = Left(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of at most 100 ms tests the condition again even when nothing arrives; 250
    // ms left on a silent link become waits of about 100, 100 and 50.
    if (poll(&p, 1, left < 100 ? left : 100) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return condition();  // the other side closed (EIO on a pty)
    transcript.append(buffer, static_cast<size_t>(got));
    screen.Feed(std::string_view(buffer, static_cast<size_t>(got)));
  }
  return true;
}

std::string ReadLineWith(int fd, const std::string& text, int limitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  std::string pending;
  for (int left = Left(deadline); left > 0; left = Left(deadline)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    // One byte at a time, so that nothing after the line's end is taken from fd and a later reader
    // still finds it.
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c != '\n') {
      pending.push_back(c);
      continue;
    }
    // Only a finished line is compared; text cut off by the end of the stream or the limit gives
    // the empty result.
    if (pending.find(text) != std::string::npos) return pending;
    pending.clear();
  }
  return {};
}

int PortAnnouncedIn(const std::string& errorFile, int limitMs, const std::function<void()>& meanwhile) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const std::string text = doortest::ReadBytes(errorFile);
    const size_t at = text.find("waiting for a telnet caller on ");
    // The line end must be there too, since the file may be read while the door is writing it: a
    // port 40123 caught half written would pass as 401.
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      return AnnouncedPort(text.substr(0, text.find('\n', at)));
    }
    // The limit is tested after the look, so the file is read at least once even with a limit of
    // 0.
    if (Left(deadline) == 0) return 0;
    meanwhile();
  }
}

int AnnouncedPort(const std::string& line) {
  // The last colon is the one before the port, even when earlier lines of the text hold colons. An
  // empty line, as ReadLineWith returns on failure, has none and gives 0.
  const size_t colon = line.rfind(':');
  if (colon == std::string::npos) return 0;
  return std::atoi(line.c_str() + colon + 1);
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin" the entries start at 0 and 9; the last one ends at the size, 13, which
  // puts start at 14 and ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace clients_test
