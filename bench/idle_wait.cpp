// The processor time of a door that waits for a key that never comes.
//
// The benchmark starts itself again as a child process ("--idle-child")
// whose standard input and output are one end of a socket pair, the caller's
// link. The child opens the link through the FOSSIL driver and turns the key
// wait's loop for 10 seconds of wall time: the date and time, the console's
// key test (which sleeps a slice in the idle wait) and the link's status.
// The parent keeps the other end silent and takes the child's processor
// time from wait4(). The goal is below 1% of the wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/date_time.h"
#include "platform/fossil.h"
#include "platform/stop_signals.h"

namespace {

constexpr const char* kChildArgument = "--idle-child";
constexpr int kIdleSeconds = 10;

// One FOSSIL call on COM1; returns AX.
uint16_t Fossil(uint8_t function) {
  platform::FossilRegisters registers;
  registers.ax = static_cast<uint16_t>(function << 8);
  platform::FossilInterrupt(registers);
  return registers.ax;
}

// The child: the key wait's idle turns for the given wall time. Exits 0
// when the link stayed up all the while.
int RunIdleChild() {
  platform::InstallStopSignals();
  if (Fossil(0x04) != platform::kFossilSignature) return 2;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kIdleSeconds);
  long turns = 0;
  while (std::chrono::steady_clock::now() < end) {
    platform::GetSteadyMilliseconds();  // the door session clock's reading
    if (platform::KeyPressed()) return 3;  // nobody is typing
    if (!(Fossil(0x03) & 0x0080)) return 4;  // the carrier must stay on
    ++turns;
  }
  Fossil(0x05);
  std::fprintf(stderr, "idle turns: %ld (%.1f per second)\n", turns,
               static_cast<double>(turns) / kIdleSeconds);
  return 0;
}

// Seconds of a rusage time.
double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void BM_IdleKeyWait(benchmark::State& state) {
  for (auto _ : state) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
      state.SkipWithError("socketpair failed");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      dup2(ends[1], 0);
      dup2(ends[1], 1);
      close(ends[0]);
      close(ends[1]);
      setenv("DOOR_CONSOLE", "none", 1);
      unsetenv("FOSSIL_COM1");
      execl("/proc/self/exe", "idle_wait", kChildArgument, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(ends[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the idle child failed");
      return;
    }
    const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    const double percent = 100.0 * cpu / wall;
    state.counters["cpu_percent"] = percent;
    state.counters["cpu_seconds"] = cpu;
    std::printf("idle key wait: %.3f s of processor time in %.1f s, %.3f%% (goal below 1%%)\n", cpu,
                wall, percent);
  }
}

BENCHMARK(BM_IdleKeyWait)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) return RunIdleChild();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
