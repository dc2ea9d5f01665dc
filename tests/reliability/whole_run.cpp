// A whole run of the door in a forked child.
#include "whole_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/door_entry.h"
#include "common/stop_program.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/standin_clock.h"
#include "platform/standins/standin_console.h"
#include "platform/standins/standin_fossil.h"
#include "platform/standins/standin_multiplex.h"
#include "platform/stop_signals.h"
#include "test_bbs.h"

namespace reliability {

namespace {

// Seconds a run may take before it counts as hung and is killed. A whole
// run of the small test BBS takes a few milliseconds.
constexpr int kRunBoundSeconds = 20;

// The child's stand-ins and where its facts go.
struct ChildWorld {
  platform::FaultyFileService files;
  platform::ScriptedConsole console;
  platform::ScriptedFossil fossil;
  platform::FakeClock clock;
  platform::ScriptedMultiplex multiplex;
  int factsFd = -1;
};

ChildWorld* childWorld = nullptr;

void WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = write(fd, bytes, size);
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

// A fact on the pipe: a tag letter, the length, the bytes.
void PutFact(int fd, char tag, const std::string& bytes) {
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  WriteAll(fd, &tag, 1);
  WriteAll(fd, &length, sizeof length);
  WriteAll(fd, bytes.data(), bytes.size());
}

// The last exit handler of the child: everything the parent checks that
// only the child can see.
void SendFacts() {
  if (childWorld == nullptr || childWorld->factsFd < 0) return;
  const int fd = childWorld->factsFd;
  PutFact(fd, 'T', childWorld->fossil.transmitted);
  PutFact(fd, 'L', childWorld->console.plainText);
  for (const platform::FileOperationRecord& record : childWorld->files.log()) {
    std::string line(1, static_cast<char>(record.operation));
    line += static_cast<char>(record.result & 0xFF);
    line += record.name;
    PutFact(fd, 'O', line);
  }
  PutFact(fd, 'E', "");
  close(fd);
  childWorld->factsFd = -1;
}

[[noreturn]] void RunChild(const WholeRun& run, int factsFd) {
  alarm(kRunBoundSeconds);
  setenv("DOS_DRIVE_C", run.driveC.c_str(), 1);
  for (int port = 1; port <= 8; ++port) unsetenv(("FOSSIL_COM" + std::to_string(port)).c_str());
  unsetenv("DOOR_CONSOLE");
  if (chdir(run.doorDirectory.c_str()) != 0) std::_Exit(120);

  static ChildWorld world;
  world.factsFd = factsFd;
  childWorld = &world;
  // A door that waits for a key the caller never sends is a hang: the
  // console then ends the child instead of turning for ever.
  world.console.idleLimit = 20000;
  platform::InstallFileService(&world.files);
  platform::InstallConsoleDevice(&world.console);
  platform::ResetConsole();
  world.fossil.Install();
  world.clock.Set(kRunYear, kRunMonth, kRunDay, 12, 0, 0);
  world.clock.Install();
  world.multiplex.Install();
  world.fossil.QueueInput(run.callerKeys);
  world.files.FailOperation(run.failAt, run.error);

  static char program[] = "morven";
  static char argument[64];
  std::strncpy(argument, kDoorArgument, sizeof argument - 1);
  char* argv[] = {program, argument, nullptr};
  platform::SetCommandLine(2, argv);
  platform::InstallStopSignals();
  RegisterExitHandler(SendFacts);
  InitDoorSession();
  RunDoor();
}

// Reads the facts until their end mark, the end of the pipe or the
// deadline; true when the end mark came.
bool ReadFacts(int fd, const timespec& deadline, RunResult& result) {
  std::string buffer;
  bool ended = false;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left =
        (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000LL;
    if (left <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[65536];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    buffer.append(chunk, static_cast<size_t>(got));
  }
  size_t at = 0;
  while (at + 5 <= buffer.size()) {
    const char tag = buffer[at];
    uint32_t length = 0;
    std::memcpy(&length, buffer.data() + at + 1, sizeof length);
    if (at + 5 + length > buffer.size()) break;
    const std::string bytes = buffer.substr(at + 5, length);
    at += 5 + length;
    switch (tag) {
      case 'T': result.transmitted = bytes; break;
      case 'L': result.localText = bytes; break;
      case 'O': {
        platform::FileOperationRecord record;
        record.operation = static_cast<platform::FileOperation>(bytes[0]);
        record.result = static_cast<uint8_t>(bytes[1]);
        record.name = bytes.substr(2);
        result.operations.push_back(record);
        break;
      }
      case 'E': ended = true; break;
      default: break;
    }
  }
  return ended;
}

}  // namespace

RunResult RunDoorInChild(const WholeRun& run) {
  RunResult result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return result;
  }
  if (child == 0) {
    close(pipeFds[0]);
    RunChild(run, pipeFds[1]);
  }
  close(pipeFds[1]);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kRunBoundSeconds + 5;
  result.factsArrived = ReadFacts(pipeFds[0], deadline, result);
  close(pipeFds[0]);

  // The facts come from the last exit handler; the process end follows at
  // once. Give it the rest of the bound, then kill it.
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec >= deadline.tv_sec) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.timedOut = true;
      break;
    }
    usleep(1000);
  }
  if (!result.timedOut && WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string OperationText(const platform::FileOperationRecord& record) {
  return std::string(platform::FileOperationName(record.operation)) + " " + record.name;
}

}  // namespace reliability
