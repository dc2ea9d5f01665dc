// The time from a caller's key to its echo on the link.
//
// The benchmark starts itself again as a child process ("--echo-child
// <kind>") whose standard input and output are one end of a socket pair:
// a remote caller on the Linux FOSSIL driver's stdio transport, with no
// sysop's screen (DOOR_CONSOLE=none). The parent plays the caller: it writes
// one key, waits for the echoed byte, and times the round trip, 1,000 keys
// in a row after a few unmeasured ones. Three children, in the same run:
//
//   plain_echo   a loop of read() and write() of one byte: the baseline,
//                what the link and the two processes cost by themselves;
//   wait_key     the door's WaitKey and WriteText of the key;
//   input_line   the door's line editor, InputLine, which echoes each key
//                (a CR after every 50 keys starts a new line, unmeasured).
//
// Each benchmark's time is the mean round trip; median_us and p99_us are
// the median and the 99th percentile, slice_us the idle wait's slice that a
// key must never wait out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_child.h"
#include "door/door_session.h"
#include "door/key_wait.h"
#include "door/link.h"
#include "platform/linux/input_wait.h"
#include "platform/stop_signals.h"
#include "term/line_input.h"
#include "term/output.h"

namespace {

constexpr const char* kChildArgument = "--echo-child";
constexpr int kKeys = 1000;
constexpr int kWarmUpKeys = 20;
constexpr int kKeysPerLine = 50;
constexpr char kReadyMark[] = "echo ready\r\n";
// Bound of every wait on the child; only a stuck child reaches it.
constexpr int kBoundMs = 20000;

using Clock = std::chrono::steady_clock;

// What answers the caller's keys.
enum class Echo { PlainEcho, WaitKey, InputLine };

const char* EchoName(Echo echo) {
  switch (echo) {
    case Echo::PlainEcho: return "plain_echo";
    case Echo::WaitKey: return "wait_key";
    case Echo::InputLine: return "input_line";
  }
  return "";
}

// The baseline child: every byte straight back.
int RunPlainEcho() {
  char byte = 0;
  while (read(0, &byte, 1) == 1) {
    if (write(1, &byte, 1) != 1) return 1;
  }
  return 0;
}

// A remote caller's door session on standard input and output.
bool StartDoorSession() {
  platform::InstallStopSignals();
  InitDoorSession();
  StartLink(1, 38400, "Bench Caller", "Bench Caller", 3600, EmulationMode::Ansi, 25);
  if (doorSession.status != SessionStatus::Ok) return false;
  WriteText(kReadyMark);
  return true;
}

// The door children run until the caller hangs up: the key wait then ends
// the door session and the process with code 0.
int RunEchoChild(std::string_view kind) {
  if (kind == EchoName(Echo::PlainEcho)) return RunPlainEcho();
  if (!StartDoorSession()) return 2;
  if (kind == EchoName(Echo::WaitKey)) {
    for (;;) WriteText(std::string(1, WaitKey()));
  }
  if (kind == EchoName(Echo::InputLine)) {
    for (;;) InputLine(80, false);
  }
  return 3;
}

// One key out and its echo back; false when the echo does not come.
bool RoundTrip(int caller, char key) {
  if (write(caller, &key, 1) != 1) return false;
  std::string received;
  return bench::ReadUntil(caller, std::string_view(&key, 1), received, kBoundMs);
}

// Starts the child of the kind with the link on its standard input and output.
pid_t StartChild(int link, Echo echo) {
  const pid_t child = fork();
  if (child != 0) return child;
  dup2(link, 0);
  dup2(link, 1);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);  // the notices of a headless console
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  for (int fd = 3; fd < 256; ++fd) close(fd);
  execl("/proc/self/exe", "echo_latency", kChildArgument, EchoName(echo), static_cast<char*>(nullptr));
  _exit(127);
}

// The value below which the given share of the sorted values lie.
double Percentile(const std::vector<double>& sorted, double share) {
  const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[rank == 0 ? 0 : rank - 1];
}

double Median(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// The median and 99th percentile of each kind, for the summary.
struct Outcome {
  double medianUs = 0;
  double p99Us = 0;
};
std::map<Echo, Outcome> outcomes;

void BM_Echo(benchmark::State& state, Echo echo) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const pid_t child = StartChild(ends[1], echo);
  close(ends[1]);
  const int caller = ends[0];
  std::string received;
  bool ready = child > 0 && (echo == Echo::PlainEcho || bench::ReadUntil(caller, kReadyMark, received, kBoundMs));
  for (int i = 0; ready && i < kWarmUpKeys; ++i) ready = RoundTrip(caller, static_cast<char>('A' + i % 26));
  if (!ready) {
    close(caller);
    if (child > 0) bench::WaitForChild(child, kBoundMs);
    state.SkipWithError("the echo child did not start");
    return;
  }

  std::vector<double> latencies;
  latencies.reserve(kKeys);
  int typed = 0;
  for (auto _ : state) {
    const char key = static_cast<char>('a' + typed % 26);
    const Clock::time_point sent = Clock::now();
    if (!RoundTrip(caller, key)) {
      state.SkipWithError("no echo came");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1e6);
    if (++typed % kKeysPerLine == 0 && echo == Echo::InputLine) {
      // A new line, outside the measured time: the editor takes at most 80.
      if (write(caller, "\r", 1) != 1) {
        state.SkipWithError("the caller's link failed");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  close(caller);
  const bool ended = bench::WaitForChild(child, kBoundMs) == 0;
  if (latencies.size() != static_cast<size_t>(kKeys)) return;
  if (!ended) {
    state.SkipWithError("the echo child did not end with code 0 at the hang-up");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  const Outcome outcome{Median(latencies), Percentile(latencies, 0.99)};
  outcomes[echo] = outcome;
  state.counters["median_us"] = outcome.medianUs;
  state.counters["p99_us"] = outcome.p99Us;
  state.counters["max_us"] = latencies.back();
  // A key must come back well within the idle wait's slice: input on the
  // link ends the slice at once.
  state.counters["slice_us"] = platform::kIdleSliceMs * 1000.0;
}

// Each door echo against the plain echo of the same run.
void PrintSummary() {
  if (outcomes.count(Echo::PlainEcho) == 0) return;
  const Outcome base = outcomes[Echo::PlainEcho];
  std::printf("\n%-12s %12s %12s %10s %10s\n", "echo", "median us", "p99 us", "median x", "p99 x");
  for (const auto& [echo, outcome] : outcomes) {
    std::printf("%-12s %12.1f %12.1f %10.2f %10.2f\n", EchoName(echo), outcome.medianUs, outcome.p99Us,
                outcome.medianUs / base.medianUs, outcome.p99Us / base.p99Us);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], kChildArgument) == 0) return RunEchoChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (Echo echo : {Echo::PlainEcho, Echo::WaitKey, Echo::InputLine}) {
    benchmark::RegisterBenchmark(EchoName(echo), [echo](benchmark::State& state) { BM_Echo(state, echo); })
        ->Iterations(kKeys)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
