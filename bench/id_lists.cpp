// ID list work of the built door on lists of 10^4 to 10^7 entries: the
// merge of a delivered list at start and the consume of one ID, each set
// beside the shell line that does the same work on the same files, and the
// door's peak memory at every size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"

namespace {

constexpr const char* kTitle = "ID lists: merge and consume against cat and grep";
constexpr const char* kMethod =
    "The built door runs as a whole process for a remote caller on a socket pair, no sysop's screen, on a demo "
    "BBS made by make_demo_bbs whose ACTIVE10.DAT is a list of N seven-digit IDs (CR LF lines). Merge: the door "
    "merges a delivered ZUNA10.TXT of N more IDs after the caller answers Enter to the question before the ID "
    "prompt; the figure is, round by round, the time from that Enter to the ID prompt's last byte at the caller "
    "less the same span in the round's other door run, which has no delivered file. Consume: with no delivered file, the caller "
    "types the list's last ID and Enter; the figure runs from the Enter to the last bytes of VALID10.ANS at the "
    "caller (two passes over the list, the rewrite put on disk, the upgrade of the caller's record). Baselines, "
    "each a whole process from fork to its end on a copy of the same list: the merge's whole work by hand, "
    "`cat delivered >> list && sync list && rm delivered && sync -f .` (the delivered file put in place outside "
    "the time, as the door's is), "
    "and `grep -vxFf id list > new && sync new && mv new list` (the file id holds the ID's line with its CR, so that -x matches it). Before every round the list is a fresh copy "
    "(outside the time), so every side reads it from the page cache. Time per entry is the figure over N; the "
    "fixed part and the per-entry cost are a least-squares line over the sizes (through the per-size minima for "
    "the min column, through the medians for the median column). Peak memory is the door process's own "
    "ru_maxrss from wait4(); it also covers the fork before the exec, which holds only this program's small "
    "anonymous memory (shown as the last figure). Sizes whose files the free disk space cannot hold are left "
    "out, with a note. 7 rounds per size, 5 at 10^7.";
constexpr const char* kGoals =
    "merge within 1.5 times the same work by hand at 10^6 and 10^7; consume at or below 1.0 times the grep line at "
    "10^7 and at or below the grep line's time per entry at every size from 10^4; the door's peak memory "
    "flat (the largest peak at most 1.25 times the smallest over all sizes).";

constexpr long long kSizes[] = {10000, 100000, 1000000, 10000000};
// Rounds per size: the small sizes cost little, and their short figures
// are the ones a busy machine shakes most.
constexpr int kRounds = 7;
constexpr int kLargeRounds = 5;
constexpr long long kBytesPerEntry = 9;  // seven digits and CR LF
constexpr long long kFirstDelivered = 5000000;
// Files held per size at once: the list and delivered masters, the door's
// list with a merge's growth, and the baseline's list, delivered copy and
// output.
constexpr long long kFilesPerSize = 8;

// The modulo and the zero padding keep a non-negative number at exactly seven digits: 42 gives
// 0000042, and 10000000 wraps to 0000000.
std::string Id(long long number) {
  char id[16];
  std::snprintf(id, sizeof id, "%07lld", number % 10000000);
  return id;
}

// Writes `entries` IDs from `first` on.
bool WriteIdFile(const std::string& name, long long first, long long entries) {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  std::string chunk;
  for (long long i = 0; i < entries; ++i) {
    chunk += Id(first + i) + "\r\n";
    // Writes in blocks of about 64 KiB: at 9 bytes an entry, the chunk goes out after 7282
    // entries, at 65538 bytes. The write after the loop takes the remainder.
    if (chunk.size() >= (1 << 16)) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), file);
  return std::fclose(file) == 0;
}

// Copies a file in the kernel; outside every measured time.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool copied = out >= 0;
  while (copied) {
    // With null offsets the kernel advances both file positions, so a call that copies less than
    // asked is simply continued by the next one. Zero means the end of the input; a negative
    // result clears copied and ends the loop.
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) break;
    copied = n > 0;
  }
  close(in);
  // close stands first so that the descriptor is released even after a failed copy, and an error
  // it reports also fails the copy.
  if (out >= 0) copied = close(out) == 0 && copied;
  return copied;
}

// A missing file gives -1, not 0. RunSize relies on this to tell that the door has removed the
// delivered file.
long long FileSize(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// This program's own anonymous resident memory, in kB.
double OwnAnonymousKb() {
  const std::string status = bench::ReadFile("/proc/self/status");
  const size_t at = status.find("RssAnon:");
  // The 8 skips the label "RssAnon:" itself; atof then passes over the blanks and stops before the
  // unit. Without the label the result is NAN.
  return at == std::string::npos ? NAN : std::atof(status.c_str() + at + 8);
}

// One size's figures over the rounds.
struct SizeRuns {
  long long entries = 0;
  // Index i belongs to the same round in every vector: RunSize appends to all six together, after
  // all the checks of the round have passed.
  std::vector<double> merge, cat, consume, grep, mergePeakKb, consumePeakKb;
};

// One run of the door to its ID prompt and, when id is given, through a
// consume of it. Gives the Enter-to-prompt and Enter-to-result spans in ms
// and the door's peak memory; false when the door did not get there.
bool DoorRun(const bench::DemoBbs& bbs, const std::string& id, const std::string& resultTail, double& toPromptMs,
             double& consumeMs, double& peakKb) {
  bench::Caller door = bench::Connect([&](int link) { return bench::StartDoor(link, bbs); });
  bool ok = door.pid > 0 && bench::ReadUntil(door.fd, bench::kContinueQuestion, door.received);
  // Empties the buffer so that the wait for the prompt starts without the text of the question. It
  // is done before the clock is read, to stay out of the span.
  door.received.clear();
  const bench::Clock::time_point enter = bench::Clock::now();
  // After an earlier failure nothing is sent and the span means nothing; the false return tells
  // the caller to discard it.
  ok = ok && bench::Send(door.fd, "\r") && bench::ReadUntil(door.fd, bench::kIdPrompt, door.received);
  toPromptMs = bench::Milliseconds(bench::Clock::now() - enter);
  // An empty id stops the run at the prompt and leaves consumeMs untouched, which is how the merge
  // run uses this method.
  if (ok && !id.empty()) {
    door.received.clear();
    const bench::Clock::time_point typed = bench::Clock::now();
    ok = bench::Send(door.fd, id + "\r") && bench::ReadUntil(door.fd, resultTail, door.received);
    consumeMs = bench::Milliseconds(bench::Clock::now() - typed);
  }
  rusage usage{};
  // Done on failure too, so that the door process is ended in every case. The peak is read from
  // usage only after this call has filled it; Linux gives ru_maxrss in kB.
  const int code = bench::HangUp(door, &usage);
  peakKb = static_cast<double>(usage.ru_maxrss);
  return ok && code >= 0;
}

// The rounds of one size, side by side: merge run, consume run, cat line,
// grep line. The files are checked after each, outside the time.
bool RunSize(const bench::DemoBbs& bbs, const std::string& folder, long long entries, SizeRuns& runs) {
  const std::string master = folder + "/list.master";
  const std::string delivered = folder + "/delivered.master";
  if (mkdir(folder.c_str(), 0777) != 0 || !WriteIdFile(master, 0, entries) ||
      !WriteIdFile(delivered, kFirstDelivered, entries)) {
    return false;
  }
  const std::string list = bbs.Door("ACTIVE10.DAT");
  const std::string resultTail = bench::ScreenTail(bbs.Door("VALID10.ANS"));
  const std::string id = Id(entries - 1);
  const long long listBytes = entries * kBytesPerEntry;
  runs.entries = entries;
  const int rounds = entries >= 10000000 ? kLargeRounds : kRounds;
  for (int round = 0; round < rounds; ++round) {
    double withDelivery = 0, without = 0, consume = 0, mergePeak = 0, consumePeak = 0, unused = 0;
    if (!CopyFile(master, list) || !CopyFile(delivered, bbs.Door("ZUNA10.TXT")) ||
        !DoorRun(bbs, "", resultTail, withDelivery, unused, mergePeak) || FileSize(list) != 2 * listBytes) {
      std::fprintf(stderr, "id_lists: the door's merge of %lld entries failed\n", entries);
      return false;
    }
    if (!CopyFile(master, list) || FileSize(bbs.Door("ZUNA10.TXT")) >= 0 ||
        !DoorRun(bbs, id, resultTail, without, consume, consumePeak) ||
        FileSize(list) != listBytes - kBytesPerEntry) {
      std::fprintf(stderr, "id_lists: the door's consume at %lld entries failed\n", entries);
      return false;
    }
    const std::string copy = folder + "/list";
    // The merge's work done by hand: the append made durable, the delivered
    // file removed and the removal made durable, as the door does them.
    const double cat =
        CopyFile(master, copy) && CopyFile(delivered, folder + "/delivered")
            ? bench::TimeShell(folder, "cat delivered >> list && sync list && rm delivered && sync -f .")
            : -1;
    const bool catRight = FileSize(copy) == 2 * listBytes && FileSize(folder + "/delivered") < 0;
    // The pattern is the whole line, CR included, from a file: the line
    // takes no more processes than the one the reader would type.
    const double grep = CopyFile(master, copy) && bench::WriteFile(folder + "/id", id + "\r\n")
                            ? bench::TimeShell(folder, "grep -vxFf id list > new && sync new && mv new list")
                            : -1;
    if (cat < 0 || grep < 0 || !catRight || FileSize(copy) != listBytes - kBytesPerEntry) {
      std::fprintf(stderr, "id_lists: a shell line at %lld entries failed\n", entries);
      return false;
    }
    runs.merge.push_back(withDelivery - without);
    runs.consume.push_back(consume);
    runs.cat.push_back(cat);
    runs.grep.push_back(grep);
    runs.mergePeakKb.push_back(mergePeak);
    runs.consumePeakKb.push_back(consumePeak);
  }
  unlink(master.c_str());
  unlink(delivered.c_str());
  unlink((folder + "/list").c_str());
  return true;
}

// The sizes whose files fit on the disk now, largest left out first.
std::vector<long long> SizesThatFit(const std::string& folder, std::vector<long long>& leftOut) {
  std::vector<long long> sizes(std::begin(kSizes), std::end(kSizes));
  struct statvfs disk {};
  // If the free space cannot be read, no size is left out.
  if (statvfs(folder.c_str(), &disk) != 0) return sizes;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. With the 256 MiB
  // reserve, 10^7 entries need 630000000 + 268435456 = 898435456 bytes, and 10^6 need 331435456.
  const long long available = static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
  // One size's files at a time, and room left over for everything else.
  while (!sizes.empty() && sizes.back() * kBytesPerEntry * kFilesPerSize + (256 << 20) > available) {
    // Sizes leave from the largest down, so inserting at the front keeps leftOut ascending.
    leftOut.insert(leftOut.begin(), sizes.back());
    sizes.pop_back();
  }
  return sizes;
}

// Counts the divisions by ten, so the label is exact only for powers of ten: 10000 gives 10^4, and
// 25000 would give the same.
std::string Power(long long entries) {
  int power = 0;
  for (long long n = entries; n >= 10; n /= 10) ++power;
  return "10^" + std::to_string(power);
}

// A millisecond is 1e6 ns, so 20 ms over 1000000 entries is 20 ns per entry.
std::vector<double> PerEntryNs(const std::vector<double>& ms, long long entries) {
  std::vector<double> ns;
  for (double value : ms) ns.push_back(value * 1e6 / static_cast<double>(entries));
  return ns;
}

// Fixed part and per-entry cost of one operation and its baseline.
void PublishLines(const char* name, const char* what, const char* baseline, const std::vector<SizeRuns>& all,
                  std::vector<double> SizeRuns::*door, std::vector<double> SizeRuns::*base) {
  // The member pointers choose which vectors are read, so the same code serves merge with cat and
  // consume with grep. Each size adds one point to each of the four series, in step with x.
  std::vector<double> x, doorMin, doorMedian, baseMin, baseMedian;
  for (const SizeRuns& runs : all) {
    x.push_back(static_cast<double>(runs.entries));
    doorMin.push_back(bench::Min(runs.*door));
    doorMedian.push_back(bench::Median(runs.*door));
    baseMin.push_back(bench::Min(runs.*base));
    baseMedian.push_back(bench::Median(runs.*base));
  }
  const bench::Line dMin = bench::FitLine(x, doorMin), dMed = bench::FitLine(x, doorMedian);
  const bench::Line bMin = bench::FitLine(x, baseMin), bMed = bench::FitLine(x, baseMedian);
  // These values come from fitted lines and have no runs behind them, so Beside gets an empty list
  // and Given supplies the numbers: door minimum, door median, baseline minimum, baseline median.
  bench::Publish(bench::Figure::Of(std::string(name) + "_fixed", std::string(what) + ", fixed part (least-squares line)",
                                   "ms")
                     .Beside(baseline, {})
                     .Given(dMin.fixed, dMed.fixed, bMin.fixed, bMed.fixed));
  // The slope is in ms per entry, because x is the entry count and the times are in ms; the factor
  // 1e6 turns it into ns.
  bench::Publish(bench::Figure::Of(std::string(name) + "_per_entry", std::string(what) + ", per entry (least-squares line)",
                                   "ns")
                     .Beside(baseline, {})
                     .Given(dMin.perX * 1e6, dMed.perX * 1e6, bMin.perX * 1e6, bMed.perX * 1e6));
}

}  // namespace

int main(int argc, char** argv) {
  bench::Describe(kTitle, kMethod, kGoals);
  bench::WorkFolder work("morven-lists");
  bench::DemoBbs bbs;
  if (!bench::MakeDemoBbsIn(work, bbs, "id_lists")) return 1;
  unlink(bbs.Door("ZUNA25.TXT").c_str());
  std::vector<long long> leftOut;
  const std::vector<long long> sizes = SizesThatFit(work.Path(), leftOut);
  std::vector<SizeRuns> all;
  for (long long entries : sizes) {
    SizeRuns runs;
    if (!RunSize(bbs, work.Path() + "/" + std::to_string(entries), entries, runs)) return 1;
    all.push_back(runs);
  }
  const double ownKb = OwnAnonymousKb();

  for (const SizeRuns& runs : all) {
    const std::string n = Power(runs.entries), size = std::to_string(runs.entries);
    bench::Figure merge =
        bench::Figure::Of("merge/" + size, "Merge of " + n + " delivered IDs", "ms", runs.merge).Beside("by hand", runs.cat);
    if (runs.entries >= 1000000) merge.Aim(bench::Goal::RatioAtMost, 1.5, "within 1.5 times");
    bench::Publish(merge);
    bench::Figure consume = bench::Figure::Of("consume/" + size, "Consume of one ID at " + n + " entries", "ms",
                                              runs.consume)
                                .Beside("grep line", runs.grep);
    if (runs.entries == 10000000) consume.Aim(bench::Goal::RatioAtMost, 1.0, "at most 1.0 times");
    bench::Publish(consume);
    bench::Publish(bench::Figure::Of("consume_per_entry/" + size, "Consume at " + n + " entries, time per entry", "ns",
                                     PerEntryNs(runs.consume, runs.entries))
                       .Beside("grep line", PerEntryNs(runs.grep, runs.entries))
                       .Aim(bench::Goal::RatioAtMost, 1.0, "at most 1.0 times"));
  }
  for (long long entries : leftOut) {
    bench::Publish(bench::Figure::Of("left_out/" + std::to_string(entries), "Lists of " + Power(entries) + " entries", "")
                       .Note("left out: the free disk space cannot hold their files"));
  }
  if (all.size() >= 2) {
    PublishLines("merge", "Merge", "by hand", all, &SizeRuns::merge, &SizeRuns::cat);
    PublishLines("consume", "Consume", "grep line", all, &SizeRuns::consume, &SizeRuns::grep);
  }
  std::vector<double> smallestPeaks, largestPeaks;
  for (const SizeRuns& runs : all) {
    const std::string n = Power(runs.entries);
    for (const bool merging : {true, false}) {
      const std::vector<double>& peaks = merging ? runs.mergePeakKb : runs.consumePeakKb;
      bench::Publish(bench::Figure::Of(std::string(merging ? "merge_peak/" : "consume_peak/") + std::to_string(runs.entries),
                                       std::string("Door's peak memory, ") + (merging ? "merge of " : "consume at ") + n,
                                       "kB", peaks));
      smallestPeaks.push_back(bench::Min(peaks));
      largestPeaks.push_back(bench::Max(peaks));
    }
  }
  if (!all.empty()) {
    bench::Publish(bench::Figure::Of("peak_spread", "Door's largest peak memory over its smallest, all sizes", "times",
                                     {bench::Max(largestPeaks) / bench::Min(smallestPeaks)})
                       .Aim(bench::Goal::AtMost, 1.25, "at most 1.25"));
  }
  bench::Publish(bench::Figure::Of("forking_program_anonymous",
                                   "This program's anonymous resident memory at the end (bounds the fork's share of a peak)",
                                   "kB", {ownKb}));
  return bench::RunPublished(argc, argv);
}
