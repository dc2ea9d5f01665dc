// The door's start-up: from starting the built door on a demo BBS for a
// remote caller to the moment the title screen's last byte reaches the
// caller, beside fork, exec and wait of /bin/true in the same run.
//
// The demo BBS is made once in a temporary directory by make_demo_bbs (the
// door's neighbour in the build folder) from the repository's demo folder,
// with the remote caller's DOOR.SYS. Each round starts the door as a Linux
// BBS starts a native door: current directory the door's own, the caller on
// a socket pair as standard input and output, DOS_DRIVE_C set, no sysop's
// screen (DOOR_CONSOLE=none), the DOOR.SYS path as its argument. The round
// ends when the caller has received the last bytes of TITLE.ANS; the caller
// then hangs up at the prompt that follows, which ends the door unmeasured.
//
// Start-up for a remote caller holds a pause of one second after the FOSSIL
// driver is initialised, made on purpose so that the caller's modem and
// terminal settle. to_title_ms is the measured time with that pause in it;
// less_pause_ms subtracts the pause's length, so that it shows the door's
// own work (process start, drop file, link, configuration, title), and
// x_true is that figure as a multiple of the /bin/true baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_child.h"

namespace {

// The pause the link start makes for a remote caller, by design.
constexpr double kLinkPauseMs = 1000;
constexpr int kDoorRounds = 20;
constexpr int kTrueRounds = 200;
// Bytes from the end of TITLE.ANS that mark its arrival.
constexpr size_t kTitleTailBytes = 32;
// Bound of every wait on the door; only a stuck door reaches it.
constexpr int kBoundMs = 20000;

using Clock = std::chrono::steady_clock;

std::string workDirectory;
std::string driveC;
std::string doorDirectory;
std::string titleTail;
double trueMeanMs = 0;

// The folder part of a path.

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path) {
  std::string data;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);
  return data;
}

// Makes the demo BBS; the door's directory is what make_demo_bbs prints.
bool MakeDemoBbs() {
  driveC = workDirectory + "/drive_c";
  if (!bench::MakeDemoBbs(driveC, doorDirectory)) return false;
  const std::string title = ReadFile(doorDirectory + "/TITLE.ANS");
  if (title.size() < kTitleTailBytes) return false;
  titleTail = title.substr(title.size() - kTitleTailBytes);
  return true;
}

// Starts the door for a remote caller on link.
pid_t StartDoor(int link) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(doorDirectory.c_str()) != 0) _exit(126);
  dup2(link, 0);
  dup2(link, 1);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);  // the notices of a headless console
  for (int fd = 3; fd < 256; ++fd) close(fd);
  setenv("DOS_DRIVE_C", driveC.c_str(), 1);
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  execl(MORVEN_BINARY, MORVEN_BINARY, "C:\\DOORS\\MORVEN", static_cast<char*>(nullptr));
  _exit(127);
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_TrueStart(benchmark::State& state) {
  std::vector<double> times;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/true", "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("/bin/true did not run");
      break;
    }
    const double ms = Milliseconds(Clock::now() - start);
    state.SetIterationTime(ms / 1000.0);
    times.push_back(ms);
  }
  if (times.empty()) return;
  double total = 0;
  for (double ms : times) total += ms;
  trueMeanMs = total / static_cast<double>(times.size());
  state.counters["median_ms"] = Median(times);
}

void BM_DoorToTitle(benchmark::State& state) {
  std::vector<double> times;
  for (auto _ : state) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
      state.SkipWithError("socketpair failed");
      break;
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = StartDoor(ends[1]);
    close(ends[1]);
    std::string received;
    const bool arrived = child > 0 && bench::ReadUntil(ends[0], titleTail, received, kBoundMs);
    const double ms = Milliseconds(Clock::now() - start);
    close(ends[0]);  // the caller hangs up at the prompt after the title
    const bool ended = child > 0 && bench::WaitForChild(child, kBoundMs) >= 0;
    if (!arrived || !ended) {
      state.SkipWithError("the title screen did not reach the caller");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
    times.push_back(ms);
  }
  if (times.empty()) return;
  double total = 0;
  for (double ms : times) total += ms;
  const double mean = total / static_cast<double>(times.size());
  const double less = mean - kLinkPauseMs;
  state.counters["to_title_ms"] = mean;
  state.counters["median_ms"] = Median(times);
  state.counters["link_pause_ms"] = kLinkPauseMs;
  state.counters["less_pause_ms"] = less;
  if (trueMeanMs > 0) state.counters["x_true"] = less / trueMeanMs;
  std::printf("door to title: %.2f ms, %.2f ms without the %.0f ms link pause", mean, less, kLinkPauseMs);
  if (trueMeanMs > 0) std::printf(", %.1f times /bin/true (%.3f ms)", less / trueMeanMs, trueMeanMs);
  std::printf("\n");
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/morven-start-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("startup: mkdtemp");
    return 1;
  }
  workDirectory = pattern;
  if (!MakeDemoBbs()) {
    std::fprintf(stderr, "startup: cannot make the demo BBS in %s\n", workDirectory.c_str());
    nftw(workDirectory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 1;
  }
  // The baseline first, so that the door's figure can be set beside it.
  benchmark::RegisterBenchmark("true_start", BM_TrueStart)
      ->Iterations(kTrueRounds)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("door_to_title", BM_DoorToTitle)
      ->Iterations(kDoorRounds)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  nftw(workDirectory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
