// The processor time of a door that waits for a lock another node holds.
//
// The benchmark starts itself again as a child process ("--lock-child")
// whose standard input and output are one end of a socket pair, the caller's
// link, opened through the FOSSIL driver. The parent holds a byte range of
// a file with its own open of it; the child asks the file service for the
// same range with a bound of 10 seconds (DOOR_LOCK_WAIT) and so waits the
// whole bound, trying the range every 50 ms and sleeping between tries. The
// parent keeps the link silent and takes the child's processor time from
// wait4(). Baseline: the wall time of the wait; the goal is below 1% of it,
// as for the idle key wait.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_files.h"
#include "platform/fossil.h"
#include "platform/stop_signals.h"

namespace {

constexpr const char* kChildArgument = "--lock-child";
constexpr const char* kBoundSeconds = "10";

// One FOSSIL call on COM1; returns AX.
uint16_t Fossil(uint8_t function) {
  platform::FossilRegisters registers;
  registers.ax = static_cast<uint16_t>(function << 8);
  platform::FossilInterrupt(registers);
  return registers.ax;
}

// The child: one lock wait that runs to its bound. Exits 0 when the wait
// gave up with error 33 and the link stayed up.
int RunLockChild(const char* path) {
  platform::InstallStopSignals();
  if (Fossil(0x04) != platform::kFossilSignature) return 2;
  platform::DosHandle handle = -1;
  if (platform::Files().Open(path, platform::kOpenReadWrite, handle) != 0) return 3;
  if (platform::Files().LockRange(handle, 0, 100) != platform::kDosLockViolation) return 4;
  if (!(Fossil(0x03) & 0x0080)) return 5;
  Fossil(0x05);
  return 0;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void BM_HeldLockWait(benchmark::State& state) {
  for (auto _ : state) {
    char folder[] = "/tmp/morven-bench-lock-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      state.SkipWithError("mkdtemp failed");
      return;
    }
    const std::string path = std::string(folder) + "/USERS.DAT";
    const int holder = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 100;
    int ends[2];
    if (holder < 0 || fcntl(holder, F_OFD_SETLK, &range) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
      state.SkipWithError("the held lock could not be set up");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      dup2(ends[1], 0);
      dup2(ends[1], 1);
      close(ends[0]);
      close(ends[1]);
      setenv("DOOR_CONSOLE", "none", 1);
      setenv("DOOR_LOCK_WAIT", kBoundSeconds, 1);
      unsetenv("FOSSIL_COM1");
      execl("/proc/self/exe", "lock_wait", kChildArgument, path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(ends[0]);
    close(holder);
    unlink(path.c_str());
    rmdir(folder);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the waiting child failed");
      return;
    }
    const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    const double percent = 100.0 * cpu / wall;
    state.counters["cpu_percent"] = percent;
    state.counters["cpu_seconds"] = cpu;
    state.counters["wall_seconds"] = wall;
    std::printf("held lock wait: %.3f s of processor time in %.1f s, %.3f%% (goal below 1%%)\n", cpu, wall,
                percent);
  }
}

BENCHMARK(BM_HeldLockWait)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], kChildArgument) == 0) return RunLockChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
