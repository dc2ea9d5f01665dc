// ID list work on lists of 10^4 to 10^7 entries: a consume (two passes and a
// rewrite, put on disk) beside `grep -vxF ID list > new && sync new`, and a
// merge of as many delivered entries beside `cat delivered >> list && sync
// list`, on the same files in the same run. Each operation runs in a child
// process of its own, so that its peak resident memory can be read from the
// system (peak_rss_kB); streamed work keeps it flat whatever the list's size.
//
// The lists are made at run time in a temporary directory and removed at the
// end. Sizes whose files the free disk space cannot hold are left out, with a
// message saying so. The goals: a consume at most the grep line's time at
// every size, and a merge of 10^6 and 10^7 entries within 1.5 times the cat
// line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "accounts/id_lists.h"

namespace {

constexpr int64_t kSizes[] = {10000, 100000, 1000000, 10000000};
constexpr int64_t kBytesPerEntry = 9;  // seven characters and CR LF
// Files held per size at once: the list, the delivered list, the consume's
// new list, the grep line's output, and the growth of a merge.
constexpr int64_t kFilesPerSize = 5;

std::string workDirectory;

// The mean time and the peak memory of one benchmark, for the summary.
struct Outcome {
  double seconds = 0;
  long peakKb = 0;
};
std::map<std::string, Outcome> outcomes;

// The directory of one size's files.
std::string SizeDirectory(int64_t entries) { return workDirectory + "/" + std::to_string(entries); }

// Writes `entries` seven-digit IDs from `first` on, each with CR LF.
bool WriteIdFile(const std::string& name, int64_t first, int64_t entries) {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  std::vector<char> chunk;
  chunk.reserve(1 << 16);
  char line[16];
  for (int64_t i = 0; i < entries; ++i) {
    std::snprintf(line, sizeof line, "%07lld\r\n", static_cast<long long>((first + i) % 10000000));
    chunk.insert(chunk.end(), line, line + kBytesPerEntry);
    if (chunk.size() >= (1 << 16) - 16) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), file);
  return std::fclose(file) == 0;
}

// Copies a file byte for byte.
bool CopyFile(const std::string& from, const std::string& to) {
  const std::string command = "cp '" + from + "' '" + to + "'";
  return std::system(command.c_str()) == 0;
}

// Makes one size's master files once: the list and a delivered list of as
// many other IDs.
bool PrepareSize(int64_t entries) {
  const std::string directory = SizeDirectory(entries);
  if (access((directory + "/list.master").c_str(), F_OK) == 0) return true;
  return mkdir(directory.c_str(), 0777) == 0 && WriteIdFile(directory + "/list.master", 0, entries) &&
         WriteIdFile(directory + "/delivered.master", 5000000, entries);
}

// Runs the body in a child process and waits for it; gives the wall time
// and the child's peak resident memory in kB (its own children included).
template <typename Body>
bool TimeInChild(Body body, double& seconds, long& peakKb) {
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  clock_gettime(CLOCK_MONOTONIC, &end);
  seconds = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a shell command line in the current directory.
bool Shell(const std::string& command) {
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  return false;
}

// The list is the master itself, linked under the list's name: a consume
// renames it to the backup and deletes that name, so the master stays.
void LinkMasterAsList() {
  unlink("ACTIVE10.DAT");
  unlink("ACTIVE10.BAK");
  if (link("list.master", "ACTIVE10.DAT") != 0) std::perror("link list.master");
}

// The ID on the list's last line, so that nothing stops early.
std::string LastId(int64_t entries) {
  char id[16];
  std::snprintf(id, sizeof id, "%07lld", static_cast<long long>((entries - 1) % 10000000));
  return id;
}

// The operations measured, one per benchmark.
enum class Work { Consume, GrepLine, Merge, CatLine };

const char* WorkName(Work work) {
  switch (work) {
    case Work::Consume: return "consume";
    case Work::GrepLine: return "grep_line";
    case Work::Merge: return "merge";
    case Work::CatLine: return "cat_line";
  }
  return "";
}

// One benchmark: sets the files up for each round outside the measured
// time, runs the operation in a child, and puts the files back.
void RunWork(benchmark::State& state, Work work, int64_t entries) {
  const std::string directory = SizeDirectory(entries);
  if (!PrepareSize(entries) || chdir(directory.c_str()) != 0) {
    state.SkipWithError("cannot make the list files");
    return;
  }
  const std::string id = LastId(entries);
  const bool appends = work == Work::Merge || work == Work::CatLine;
  if (appends) {
    // An append changes the list file in place: it works on a copy, cut
    // back to the master's size after each round.
    unlink("ACTIVE10.DAT");
    if (!CopyFile("list.master", "ACTIVE10.DAT")) {
      state.SkipWithError("cannot copy the list");
      return;
    }
  }
  double total = 0;
  long peak = 0;
  for (auto _ : state) {
    if (appends) {
      unlink("ZUNA10.TXT");
      if (link("delivered.master", "ZUNA10.TXT") != 0) std::perror("link delivered.master");
    } else {
      LinkMasterAsList();
    }
    double seconds = 0;
    long peakKb = 0;
    bool done = false;
    switch (work) {
      case Work::Consume:
        done = TimeInChild([&] { return ConsumeActiveId(ListKind::Ten, SubscriptionId(id)); }, seconds, peakKb);
        break;
      case Work::GrepLine:
        done = TimeInChild([&] { return Shell("grep -vxF " + id + " ACTIVE10.DAT > NEW.DAT && sync NEW.DAT"); },
                           seconds, peakKb);
        unlink("NEW.DAT");
        break;
      case Work::Merge:
        done = TimeInChild([] { MergeDeliveredList("ZUNA10.TXT", ListKind::Ten); return true; }, seconds, peakKb);
        break;
      case Work::CatLine:
        done = TimeInChild([] { return Shell("cat ZUNA10.TXT >> ACTIVE10.DAT && sync ACTIVE10.DAT"); }, seconds,
                           peakKb);
        break;
    }
    if (appends && truncate("ACTIVE10.DAT", static_cast<off_t>(entries * kBytesPerEntry)) != 0) {
      std::perror("truncate ACTIVE10.DAT");
    }
    if (!done) {
      state.SkipWithError("the operation failed");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    peak = std::max(peak, peakKb);
  }
  unlink("ACTIVE10.DAT");
  unlink("ZUNA10.TXT");
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["peak_rss_kB"] = static_cast<double>(peak);
  if (state.iterations() > 0) {
    outcomes[std::string(WorkName(work)) + "/" + std::to_string(entries)] = {
        total / static_cast<double>(state.iterations()), peak};
  }
}

// Removes one entry of the work directory.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The sizes whose files fit on the disk now, largest left out first.
std::vector<int64_t> SizesThatFit() {
  struct statvfs disk {};
  std::vector<int64_t> sizes(std::begin(kSizes), std::end(kSizes));
  if (statvfs(workDirectory.c_str(), &disk) != 0) return sizes;
  const int64_t available = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
  const auto needed = [&] {
    int64_t bytes = 0;
    for (int64_t entries : sizes) bytes += entries * kBytesPerEntry * kFilesPerSize;
    return bytes + (64 << 20);  // room left over for everything else
  };
  while (!sizes.empty() && needed() > available) {
    std::fprintf(stderr,
                 "id_lists: %lld MB free under %s is not enough for lists of %lld entries; that size is left out\n",
                 static_cast<long long>(available >> 20), workDirectory.c_str(),
                 static_cast<long long>(sizes.back()));
    sizes.pop_back();
  }
  return sizes;
}

// The consume against the grep line, and the memory, size by size.
void PrintSummary(const std::vector<int64_t>& sizes) {
  std::printf("\n%12s %12s %12s %7s %12s %12s %14s\n", "entries", "consume s", "grep line s", "ratio", "merge s",
              "cat line s", "peak kB c/m");
  for (int64_t entries : sizes) {
    const std::string n = std::to_string(entries);
    if (outcomes.count("consume/" + n) == 0 && outcomes.count("merge/" + n) == 0) continue;  // filtered out
    const Outcome c = outcomes["consume/" + n], g = outcomes["grep_line/" + n];
    const Outcome m = outcomes["merge/" + n], a = outcomes["cat_line/" + n];
    std::printf("%12lld %12.4f %12.4f %7.2f %12.4f %12.4f %7ld/%ld\n", static_cast<long long>(entries), c.seconds,
                g.seconds, g.seconds > 0 ? c.seconds / g.seconds : 0.0, m.seconds, a.seconds, c.peakKb, m.peakKb);
  }
  if (outcomes.count("consume/10000000") != 0) {
    const Outcome c = outcomes["consume/10000000"], g = outcomes["grep_line/10000000"];
    if (g.seconds > 0) {
      std::printf("consume at 10^7 entries: %.2f times the grep line (goal: at most 1)\n", c.seconds / g.seconds);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/morven-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("id_lists: mkdtemp");
    return 1;
  }
  workDirectory = pattern;

  const std::vector<int64_t> sizes = SizesThatFit();
  for (int64_t entries : sizes) {
    // Large lists take a second or more per round; a few rounds say enough.
    const int64_t rounds = entries >= 10000000 ? 2 : entries >= 1000000 ? 4 : 0;
    for (Work work : {Work::Consume, Work::GrepLine, Work::Merge, Work::CatLine}) {
      auto* b = benchmark::RegisterBenchmark((std::string(WorkName(work)) + "/" + std::to_string(entries)).c_str(),
                                             [work, entries](benchmark::State& state) { RunWork(state, work, entries); });
      b->UseManualTime()->Unit(benchmark::kMillisecond);
      if (rounds > 0) b->Iterations(rounds);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(sizes);

  if (chdir("/") != 0) std::perror("chdir /");
  nftw(workDirectory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
