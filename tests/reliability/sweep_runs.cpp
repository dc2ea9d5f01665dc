// What the field sweeps share.
#include "sweep_runs.h"

#include <sys/stat.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "expected_upgrade.h"
#include "figures.h"
#include "test_bbs.h"
#include "tests/support/strace_paths.h"

namespace reliability {

namespace {

// Runs the cases of a sweep on several threads, picks the slice of it that this process owns, and
// rewrites a door start so that strace is the program and the door its argument. UnderStrace and
// TracedTo each build a list of strace options and hand it to WithStrace, which puts the door's
// own command line behind them. The remaining functions turn verdicts, timings and directory
// entries into text for reports and figures.
constexpr const char* kStrace = "/usr/bin/strace";

// The options stand before the door's binary because strace takes the first word that is no option
// as the command and leaves the rest to it. The launch's directory and environment stay as given.
doortest::DoorLaunch WithStrace(doortest::DoorLaunch launch, std::vector<std::string> arguments) {
  arguments.push_back(launch.binary);
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  launch.binary = kStrace;
  launch.arguments = std::move(arguments);
  return launch;
}

}  // namespace

// Tasks run at the same time, so what they share needs its own guard. An exception that leaves a
// task ends the whole program.
void RunSideBySide(size_t count, const std::function<void(size_t)>& task, int together) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // Each index goes to one worker only, and a slow case holds up just its own thread. Every
    // worker draws one index too many: 3 cases on 2 threads leave the counter at 5.
    for (size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::thread> workers;
  // A `together` of 0 or less still gives one thread; a count of 0 starts none.
  const size_t threads = std::min(count, static_cast<size_t>(std::max(together, 1)));
  for (size_t i = 0; i < threads; ++i) workers.emplace_back(worker);
  for (std::thread& thread : workers) thread.join();
}

SweepShard ShardOfThisRun() {
  SweepShard shard;
  const char* text = std::getenv("MORVEN_RELIABILITY_SHARD");
  if (text == nullptr || *text == '\0') return shard;
  unsigned long k = 0;
  unsigned long n = 0;
  char rest = 0;
  // The %c catches anything after the numbers: "2/3" converts two items and passes, "2/3x"
  // converts three and is refused.
  if (std::sscanf(text, "%lu/%lu%c", &k, &n, &rest) != 2 || n < 1 || k < 1 || k > n) {
    shard.problem = std::string("MORVEN_RELIABILITY_SHARD is \"") + text + "\", not <k>/<n> with 1 <= k <= n";
    return shard;
  }
  // "2/3" becomes index 1 of 3, which takes the places 1, 4, 7 and so on.
  shard.index = k - 1;
  shard.count = n;
  return shard;
}

std::string SweepShard::Text() const {
  // Asked first: a refused shard keeps index 0 and count 1 and would otherwise read as the whole
  // sweep.
  if (!problem.empty()) return problem;
  if (count == 1) return "the whole sweep";
  return "shard " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string StraceProblem() {
  if (access(kStrace, X_OK) != 0) return "strace is not installed (tools/install_test_clients.sh installs it)";
  // A host that forbids tracing (no ptrace in a container) cannot meet a call.
  if (std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true") != 0) return "strace cannot trace a process here";
  return "";
}

std::string RealPath(const std::string& path) { return doortest::StraceRealPath(path); }

doortest::DoorLaunch UnderStrace(doortest::DoorLaunch launch, const std::vector<std::string>& paths,
                                 const std::string& calls, const std::string& action, int when,
                                 const std::string& out) {
  std::vector<std::string> arguments = {"-f", "-qq", "-o", out};
  for (const std::string& argument : doortest::StracePathOptions(paths, launch.directory)) arguments.push_back(argument);
  // For kSyncCalls, "error=EIO" and 2 this gives "inject=fsync,fdatasync:error=EIO:when=2"; a bare
  // number picks that one call, not the later ones.
  arguments.insert(arguments.end(),
                   {"-e", "trace=" + calls, "-e", "inject=" + calls + ":" + action + ":when=" + std::to_string(when)});
  return WithStrace(std::move(launch), std::move(arguments));
}

doortest::DoorLaunch TracedTo(doortest::DoorLaunch launch, const std::vector<std::string>& paths,
                              const std::string& calls, const std::string& out) {
  // A write names its file by descriptor only; -y makes strace print the path beside the number.
  std::vector<std::string> arguments = {"-f", "-qq", "-y", "-o", out};
  for (const std::string& argument : doortest::StracePathOptions(paths, launch.directory)) arguments.push_back(argument);
  arguments.insert(arguments.end(), {"-e", "trace=" + calls});
  return WithStrace(std::move(launch), std::move(arguments));
}

std::string BrokenNames(const Verdict& verdict) {
  std::string names;
  for (const Problem& problem : verdict.problems) {
    const std::string name = BreachName(problem.breach);
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : "; ") + name;
  }
  return names.empty() ? "-" : names;
}

std::string ProblemLines(const Verdict& verdict) {
  std::string text;
  for (const Problem& problem : verdict.problems) {
    text += "  - [" + std::string(BreachName(problem.breach)) + "] " + problem.text + "\n";
  }
  return text;
}

// The start is never reset, so a second call measures from the construction again.
void SweepClock::Record(const std::string& sweep, size_t cases, long runs) const {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  RecordFigures({"time", sweep, FullSweep() ? "full" : "reduced", std::to_string(cases), std::to_string(runs), text});
}

// Call it before the door runs: the forms cover the day of the call and the next, and an upgrade
// stamped a day earlier may match neither.
std::vector<std::string> UpgradedForms(const std::string& users, char level) {
  int year, month, day;
  LocalToday(year, month, day);
  // The day after is normalised by the calendar the expected upgrade uses.
  return {ExpectedUsers(users, TestBbs::Level(level), year, month, day),
          ExpectedUsers(users, TestBbs::Level(level), year, month, day + 1)};
}

std::string EntryAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISDIR(st.st_mode)) return "directory";
  return S_ISFIFO(st.st_mode) ? "FIFO" : "other";
}

}  // namespace reliability
