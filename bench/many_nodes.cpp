// Many nodes at once on one list: 64 copies of the built door, each a
// process of its own started as a Linux BBS starts a native door (the
// caller on a socket pair as standard input and output, no sysop's screen),
// all on one ACTIVE10.DAT of 10^6 IDs. Each round brings every node to the
// ID prompt, then every caller presses Enter as nearly at once as one
// process can send, and each node's wait is the time from its Enter to the
// last bytes of the result screen reaching its caller.
//
// Two rounds of work: 64 IDs that are not in the list (every lookup reads
// the whole list, and none needs the lock), and 64 different IDs that are
// (64 consumes, which the lock puts one after another). Baseline: one node
// alone consuming one ID, timed the same way; the start-up is outside every
// figure. The goal: with 64 unknown IDs the longest wait stays near one
// node's own read of the list (no lookup waits behind another's), and with
// 64 consumes the longest wait is no more than 64 consumes' rewrites. Every
// figure is min and median over 5 rounds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_child.h"

namespace {

constexpr int kNodes = 64;
constexpr int kRounds = 5;
constexpr int kEntries = 1000000;
constexpr int kFirstId = 3000000;
// Bound of every wait on a door; only a stuck door reaches it.
constexpr int kBoundMs = 120000;
constexpr size_t kTailBytes = 32;
const std::string kContinueQuestion = "Do you wish to continue the process? [Yes]: ";
const std::string kIdPrompt = "Please enter your 7-digit Subscription ID: ";

using Clock = std::chrono::steady_clock;

std::string workDirectory;
std::string driveC;
std::string doorDirectory;

std::string ReadFile(const std::string& path) {
  std::string data;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);
  return data;
}

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && written;
}

std::string Entry(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%07d", number);
  return text;
}

bool MakeBbs() {
  driveC = workDirectory + "/drive_c";
  if (!bench::MakeDemoBbs(driveC, doorDirectory)) return false;
  // No delivery: every round starts from the same list.
  unlink((doorDirectory + "/ZUNA10.TXT").c_str());
  unlink((doorDirectory + "/ZUNA25.TXT").c_str());
  return true;
}

bool WriteList() {
  std::string list;
  list.reserve(static_cast<size_t>(kEntries) * 9);
  for (int i = 0; i < kEntries; ++i) list += Entry(kFirstId + i) + "\r\n";
  return WriteFile(doorDirectory + "/ACTIVE10.DAT", list);
}

struct Node {
  pid_t pid = -1;
  int caller = -1;
  std::string received;
  Clock::time_point pressed;
  double waitMs = -1;
};

pid_t StartDoor(int link) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(doorDirectory.c_str()) != 0) _exit(126);
  dup2(link, 0);
  dup2(link, 1);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  setenv("DOS_DRIVE_C", driveC.c_str(), 1);
  setenv("DOOR_CONSOLE", "none", 1);
  setenv("DOOR_LOCK_WAIT", "600", 1);
  unsetenv("FOSSIL_COM1");
  execl(MORVEN_BINARY, MORVEN_BINARY, "C:\\DOORS\\MORVEN", static_cast<char*>(nullptr));
  _exit(127);
}

bool Send(int fd, const std::string& keys) { return write(fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()); }

// Runs `count` nodes typing the IDs at once; answers each node's wait from
// its Enter to the last bytes of its result screen, or empty on a failure.
std::vector<double> Round(const std::vector<std::string>& ids, const std::string& resultTail) {
  std::vector<Node> nodes(ids.size());
  for (Node& node : nodes) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
    node.pid = StartDoor(ends[1]);
    close(ends[1]);
    node.caller = ends[0];
  }
  bool ready = true;
  for (Node& node : nodes) {
    ready = ready && bench::ReadUntil(node.caller, kContinueQuestion, node.received, kBoundMs) &&
            Send(node.caller, "\r");
  }
  for (Node& node : nodes) ready = ready && bench::ReadUntil(node.caller, kIdPrompt, node.received, kBoundMs);
  for (size_t n = 0; n < nodes.size() && ready; ++n) {
    nodes[n].received.clear();
    nodes[n].pressed = Clock::now();
    ready = Send(nodes[n].caller, ids[n] + "\r");
  }
  // Every node's output is read as it comes, so that none waits on its caller.
  size_t left = ready ? nodes.size() : 0;
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(kBoundMs);
  while (left > 0 && Clock::now() < bound) {
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    for (size_t n = 0; n < nodes.size(); ++n) {
      if (nodes[n].waitMs >= 0) continue;
      polls.push_back(pollfd{nodes[n].caller, POLLIN, 0});
      which.push_back(n);
    }
    if (poll(polls.data(), polls.size(), 1000) <= 0) continue;
    for (size_t p = 0; p < polls.size(); ++p) {
      if ((polls[p].revents & (POLLIN | POLLHUP)) == 0) continue;
      Node& node = nodes[which[p]];
      char buffer[65536];
      const ssize_t got = read(node.caller, buffer, sizeof buffer);
      if (got <= 0) {
        ready = false;
        node.waitMs = 0;
        --left;
        continue;
      }
      node.received.append(buffer, static_cast<size_t>(got));
      if (node.received.find(resultTail) != std::string::npos) {
        node.waitMs = std::chrono::duration<double, std::milli>(Clock::now() - node.pressed).count();
        --left;
      }
    }
  }
  std::vector<double> waits;
  for (Node& node : nodes) {
    close(node.caller);  // the caller hangs up at the closing prompt
    if (bench::WaitForChild(node.pid, kBoundMs) < 0) ready = false;
    waits.push_back(node.waitMs);
  }
  if (!ready || left > 0) return {};
  return waits;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

struct Figures {
  int nodes = kNodes;
  std::vector<double> longest;
  std::vector<double> median;
};

void Print(const char* name, const Figures& f) {
  std::printf("%-20s longest wait: min %8.1f ms, median %8.1f ms; median wait: min %8.1f ms, median %8.1f ms\n",
              name, *std::min_element(f.longest.begin(), f.longest.end()), Median(f.longest),
              *std::min_element(f.median.begin(), f.median.end()), Median(f.median));
}

// Hands the figures to Google Benchmark, for its report: the time of a
// round is the median of the longest waits.
void Register(const char* name, const Figures& f, double oneConsumeMs) {
  benchmark::RegisterBenchmark(name, [f, oneConsumeMs](benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(Median(f.longest) / 1000.0);
    state.counters["nodes"] = static_cast<double>(f.nodes);
    state.counters["longest_min_ms"] = *std::min_element(f.longest.begin(), f.longest.end());
    state.counters["longest_median_ms"] = Median(f.longest);
    state.counters["median_min_ms"] = *std::min_element(f.median.begin(), f.median.end());
    state.counters["median_median_ms"] = Median(f.median);
    state.counters["x_one_consume"] = Median(f.longest) / oneConsumeMs;
  })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/morven-nodes-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("many_nodes: mkdtemp");
    return 1;
  }
  workDirectory = pattern;
  int failed = 0;
  if (!MakeBbs()) {
    std::fprintf(stderr, "many_nodes: cannot make the demo BBS in %s\n", workDirectory.c_str());
    failed = 1;
  }
  const std::string invalidScreen = ReadFile(doorDirectory + "/INVALID.ANS");
  const std::string validScreen = ReadFile(doorDirectory + "/VALID10.ANS");
  if (failed == 0 && (invalidScreen.size() < kTailBytes || validScreen.size() < kTailBytes)) failed = 1;
  Figures unknown, consumes, alone;
  alone.nodes = 1;
  int next = kFirstId + kEntries - 1;  // consumes take IDs from the list's end, where a lookup reads it all
  for (int round = 0; round < kRounds && failed == 0; ++round) {
    if (!WriteList()) {
      failed = 1;
      break;
    }
    std::vector<std::string> ids;
    for (int n = 0; n < kNodes; ++n) ids.push_back(Entry(5000000 + n));
    const std::vector<double> u = Round(ids, invalidScreen.substr(invalidScreen.size() - kTailBytes));
    ids.clear();
    for (int n = 0; n < kNodes; ++n) ids.push_back(Entry(next--));
    const std::vector<double> c = Round(ids, validScreen.substr(validScreen.size() - kTailBytes));
    const std::vector<double> a = Round({Entry(next--)}, validScreen.substr(validScreen.size() - kTailBytes));
    if (u.empty() || c.empty() || a.empty()) {
      std::fprintf(stderr, "many_nodes: a node did not show its result\n");
      failed = 1;
      break;
    }
    unknown.longest.push_back(Largest(u));
    unknown.median.push_back(Median(u));
    consumes.longest.push_back(Largest(c));
    consumes.median.push_back(Median(c));
    alone.longest.push_back(a[0]);
    alone.median.push_back(a[0]);
  }
  if (failed == 0) {
    std::printf("%d nodes at once on a list of %d IDs, %d rounds\n", kNodes, kEntries, kRounds);
    Print("64 unknown IDs", unknown);
    Print("64 consumes", consumes);
    Print("one consume alone", alone);
    const double one = Median(alone.longest);
    std::printf("longest wait over one consume alone: unknown IDs %.2f, consumes %.2f\n", Median(unknown.longest) / one,
                Median(consumes.longest) / one);
    Register("unknown_ids", unknown, one);
    Register("consumes", consumes, one);
    Register("one_consume", alone, one);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  nftw(workDirectory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return failed;
}
