// What the field sweeps share: cases run side by side, the door started
// under strace (which meets one system call on one file and kills the door
// there or makes the call fail as a disk would), and the verdicts as text
// for failure reports and the figures.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "invariants.h"
#include "tests/support/door_process.h"

namespace reliability {

// Cases run side by side. Nearly all of a door run is its own pauses (a
// second as the link starts, half a second as it ends), so many runs at
// once load the machine little.
inline constexpr int kSweepTogether = 48;

// Calls task(0) .. task(count - 1), up to `together` at a time, and returns
// when all have ended.
void RunSideBySide(size_t count, const std::function<void(size_t)>& task, int together = kSweepTogether);

// The slice of a sweep that this process runs. ctest runs the longest
// sweeps in shards, each shard a test of its own started with
// MORVEN_RELIABILITY_SHARD=<k>/<n> (1 <= k <= n; see tests/CMakeLists.txt):
// of the sweep's list of cases, shard k takes those at the places i (from
// 0) with i % n == k - 1, so that the n shards together run each case of
// the sweep exactly once. Without the variable one shard takes them all, as
// the reliability report and a run of the test program by hand have it.
struct SweepShard {
  size_t index = 0;     // k - 1
  size_t count = 1;     // n
  std::string problem;  // the variable names no shard; the shard takes nothing then

  bool Whole() const { return count == 1 && problem.empty(); }
  // The shard that writes the figures of a sweep as a whole (not of a case).
  bool First() const { return index == 0 && problem.empty(); }
  bool Takes(size_t place) const { return problem.empty() && place % count == index; }
  // "shard 2 of 3"; "the whole sweep" when one shard takes all.
  std::string Text() const;
};

SweepShard ShardOfThisRun();

// The cases of `all` that the shard takes, in their order.
template <typename Case>
std::vector<Case> CasesOfShard(const std::vector<Case>& all, const SweepShard& shard) {
  std::vector<Case> taken;
  for (size_t i = 0; i < all.size(); ++i) {
    if (shard.Takes(i)) taken.push_back(all[i]);
  }
  return taken;
}

// Why strace cannot serve here; empty when it can.
std::string StraceProblem();

// The path with every link in it followed, as strace and /proc name files.
// A name that does not stand yet is put beside its resolved folder.
std::string RealPath(const std::string& path);

// What stands at a path, a link not followed: "file", "link",
// "directory", "FIFO", "other", or empty when nothing does.
std::string EntryAt(const std::string& path);

// The system calls by which the door writes, puts on disk and renames a
// file, as strace names them.
inline constexpr const char* kWriteCalls = "write,pwrite64,writev,pwritev,pwritev2";
inline constexpr const char* kSyncCalls = "fsync,fdatasync";
inline constexpr const char* kRenameCalls = "rename,renameat,renameat2";
inline constexpr const char* kUnlinkCalls = "unlink,unlinkat";

// The start `launch` under strace: of the calls `calls` (a comma-separated
// set) on any of the files `paths`, the `when`-th gets `action`
// ("signal=KILL", "error=EIO"). strace counts only the calls on those files.
// With `out`, the calls on them are written there, an injected one marked
// "(INJECTED)".
doortest::DoorLaunch UnderStrace(doortest::DoorLaunch launch, const std::vector<std::string>& paths,
                                 const std::string& calls, const std::string& action, int when,
                                 const std::string& out = "/dev/null");

// The start `launch` under strace that only writes each of the calls on
// the files to `out`, one a line, with the file of each descriptor.
doortest::DoorLaunch TracedTo(doortest::DoorLaunch launch, const std::vector<std::string>& paths,
                              const std::string& calls, const std::string& out);

// The invariants a verdict breaks, "; "-separated, or "-" when it holds.
std::string BrokenNames(const Verdict& verdict);

// Every problem of a verdict, one indented line each.
std::string ProblemLines(const Verdict& verdict);

// Measures a sweep for the report, which gives each sweep's cases, runs and
// wall time: "time|<sweep>|<reduced or full>|<cases>|<runs>|<seconds>".
class SweepClock {
 public:
  SweepClock() : start_(std::chrono::steady_clock::now()) {}
  void Record(const std::string& sweep, size_t cases, long runs) const;

 private:
  std::chrono::steady_clock::time_point start_;
};

// USERS.DAT with the caller's record upgraded to the level of the letter,
// as an upgrade today or tomorrow leaves it: a run may cross midnight.
std::vector<std::string> UpgradedForms(const std::string& users, char level);

}  // namespace reliability
