// The door's key wait while nobody types, and the key that ends it.
//
// The benchmark starts itself again as a child process ("--key-wait-child")
// whose standard input and output are one end of a socket pair: a remote
// caller on the Linux FOSSIL driver's stdio transport, with no sysop's
// screen (DOOR_CONSOLE=none). The child starts the link with an hour left,
// sends a mark, and calls WaitKey. The parent keeps its end silent for
// 10 seconds of wall time, then types one key.
//
// The child reads its own processor time (getrusage) and the clock just
// before WaitKey and just after it returns, so the figure is the key wait's
// alone: start-up and the link's pause are left out. Goal: below 1% of the
// wall time. The parent times the key from its write to the child's echo of
// it (goal: well below the 30 ms slice of the idle wait, since input on the
// link ends the slice at once), and takes the whole child's processor time
// from wait4() as a second figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_child.h"
#include "door/door_session.h"
#include "door/key_wait.h"
#include "door/link.h"
#include "platform/linux/input_wait.h"
#include "platform/stop_signals.h"
#include "term/output.h"

namespace {

constexpr const char* kChildArgument = "--key-wait-child";
constexpr int kIdleSeconds = 10;
// The child's figures go up this descriptor, apart from the caller's link.
constexpr int kFiguresFd = 3;
// What the child sends once the link is up and the key wait is next.
constexpr char kReadyMark[] = "key wait ready\r\n";
constexpr char kKey = 'k';
// Bound of every wait on the child; only a stuck child reaches it.
constexpr int kBoundMs = 30000;

using Clock = std::chrono::steady_clock;

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The processor time the process has used so far, user and system.
double OwnProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// The child: a remote caller's door session that waits for one key.
int RunKeyWaitChild() {
  platform::InstallStopSignals();
  InitDoorSession();
  StartLink(1, 38400, "Bench Caller", "Bench Caller", 3600, EmulationMode::Ansi, 25);
  if (doorSession.status != SessionStatus::Ok) return 2;
  WriteText(kReadyMark);

  const double cpuBefore = OwnProcessorSeconds();
  const Clock::time_point before = Clock::now();
  const char key = WaitKey();
  const double wall = std::chrono::duration<double>(Clock::now() - before).count();
  const double cpu = OwnProcessorSeconds() - cpuBefore;

  WriteText(std::string(1, key));
  char figures[96];
  const int length = std::snprintf(figures, sizeof figures, "%.6f %.6f %d\n", cpu, wall, key == kKey ? 1 : 0);
  if (write(kFiguresFd, figures, static_cast<size_t>(length)) != length) return 3;
  close(kFiguresFd);
  EndDoorSession();  // lets the echo leave, releases the port, ends the process
}

// Reads and drops what comes from fd until its end (or the bound).
void ReadToEnd(int fd) {
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(kBoundMs);
  char buffer[512];
  while (Clock::now() < bound) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && read(fd, buffer, sizeof buffer) <= 0) return;
  }
}

// Starts the child with the link on caller's other end and its figures on
// the write end of figures.
pid_t StartChild(int link, const int figures[2]) {
  const pid_t child = fork();
  if (child != 0) return child;
  dup2(link, 0);
  dup2(link, 1);
  dup2(figures[1], kFiguresFd);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);  // the notices of a headless console
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  for (int fd = kFiguresFd + 1; fd < 256; ++fd) close(fd);
  execl("/proc/self/exe", "key_wait", kChildArgument, static_cast<char*>(nullptr));
  _exit(127);
}

void BM_KeyWaitIdle(benchmark::State& state) {
  for (auto _ : state) {
    int ends[2];
    int figures[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || pipe(figures) != 0) {
      state.SkipWithError("socketpair or pipe failed");
      return;
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = StartChild(ends[1], figures);
    close(ends[1]);
    close(figures[1]);
    const int caller = ends[0];

    std::string received;
    const bool ready = child > 0 && bench::ReadUntil(caller, kReadyMark, received, kBoundMs);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const Clock::time_point keySent = Clock::now();
    const bool sent = ready && write(caller, &kKey, 1) == 1;
    received.clear();
    const bool echoed = sent && bench::ReadUntil(caller, std::string_view(&kKey, 1), received, kBoundMs);
    const double keyMs = std::chrono::duration<double, std::milli>(Clock::now() - keySent).count();

    std::string text;
    bench::ReadUntil(figures[0], "\n", text, kBoundMs);
    close(figures[0]);
    // The child's end lets the rest of its output leave; the caller takes it.
    ReadToEnd(caller);
    rusage usage{};
    const bool ended = child > 0 && bench::WaitForChild(child, kBoundMs, &usage) == 0;
    const double whole = std::chrono::duration<double>(Clock::now() - start).count();
    close(caller);

    double cpu = 0;
    double wall = 0;
    int keyRight = 0;
    if (!ready || !echoed || !ended || std::sscanf(text.c_str(), "%lf %lf %d", &cpu, &wall, &keyRight) != 3 ||
        keyRight != 1) {
      state.SkipWithError("the key wait child failed");
      return;
    }
    const double percent = 100.0 * cpu / wall;
    const double wholeCpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = percent;
    state.counters["cpu_ms"] = cpu * 1000.0;
    state.counters["wait_s"] = wall;
    state.counters["key_to_echo_ms"] = keyMs;
    state.counters["slice_ms"] = platform::kIdleSliceMs;
    state.counters["process_cpu_percent"] = 100.0 * wholeCpu / whole;
    std::printf("key wait: %.3f ms of processor time in %.2f s of waiting, %.3f%% (goal below 1%%)\n",
                cpu * 1000.0, wall, percent);
    std::printf("key after the wait: echoed %.3f ms after it was sent (idle slice: %d ms)\n", keyMs,
                platform::kIdleSliceMs);
    std::printf("whole child process: %.3f s of processor time in %.2f s, %.3f%%\n", wholeCpu, whole,
                100.0 * wholeCpu / whole);
  }
}

BENCHMARK(BM_KeyWaitIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) return RunKeyWaitChild();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
