// Many nodes at once on one list: 32 and then 64 copies of the built door on
// one ACTIVE10.DAT of 10^6 IDs, each node with its own caller and user
// record, every caller pressing Enter at once.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "accounts/renegade_records.h"
#include "bench/bench_child.h"
#include "bench/demo_nodes.h"
#include "bench/report.h"

namespace {

constexpr const char* kTitle = "Many nodes at once on one list";
// These texts go into the report as they stand and nothing ties them to the code, so a change of
// kRounds, kNodeCounts, kEntries or the limits in main has to be made here by hand too.
constexpr const char* kMethod =
    "N copies of the built door (N = 32, then 64), each a process of its own started as a Linux BBS starts a "
    "native door (the caller on a socket pair as standard input and output, no sysop's screen), all on one "
    "ACTIVE10.DAT of 10^6 IDs of a demo BBS made by make_demo_bbs. Each node has a DOOR.SYS of its own, with "
    "its own node number and its own user record of USERS.DAT, as on a BBS where N callers are on line. Each "
    "round brings every node to the ID prompt, then every caller presses Enter as nearly at once as one "
    "process can send, and each node's wait is the time from its Enter to the last bytes of the result "
    "screen reaching its caller. Two kinds of round: N IDs that are not in the list (every lookup reads the "
    "whole list; none needs the list's lock, and each appends its line to the log under the log's lock), "
    "and N different IDs that are, taken from the list's end (N consumes, which the list's lock puts one "
    "after another). Baselines: one node alone typing one unknown ID, and one node alone consuming one ID, "
    "timed the same way in the same rounds; the start-up is outside every figure. 5 rounds of each; a "
    "round's longest and median waits are its figures, min and median over the rounds.";
constexpr const char* kGoals =
    "every node served; with N consumes at once the longest wait at most 1.5 x N times one consume alone "
    "(each waiting node takes the lock as soon as the one before lets go of it, not at a later try); with N "
    "unknown IDs at once the longest wait at most 2 times one unknown ID alone (no lookup waits behind "
    "another's).";

constexpr int kNodeCounts[] = {32, 64};
// Must be no less than the largest of kNodeCounts: main calls WriteNodes once with it, and a round
// starts nodes 1 to N.
constexpr int kMostNodes = 64;
constexpr int kRounds = 5;
constexpr int kEntries = 1000000;
constexpr int kFirstId = 3000000;
// Lies above the list's last ID, 3999999, so that 5000000 to 5000063 are never found.
constexpr int kFirstUnknown = 5000000;
// Bounds each wait by itself (a prompt, the collecting of all results, a child's end), not a round
// as a whole.
constexpr int kBoundMs = bench::kBoundMs;

using bench::Clock;

bench::DemoBbs bbs;

// Pads to seven digits, 42 giving "0000042", so that every line of the list has the same length.
std::string Entry(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%07d", number);
  return text;
}

// Rewrites the whole file, which puts back the IDs consumed in the round before. Each line takes 9
// bytes, seven digits and CR LF, so 9,000,000 are reserved.
bool WriteList() {
  std::string list;
  list.reserve(static_cast<size_t>(kEntries) * 9);
  for (int i = 0; i < kEntries; ++i) list += Entry(kFirstId + i) + "\r\n";
  return bench::WriteFile(bbs.Door("ACTIVE10.DAT"), list);
}

pid_t StartNode(int link, int node) {
  const std::string argument = bench::NodeArgument(node);
  return bench::StartOnLink(link, bbs.doorDirectory, {MORVEN_BINARY, argument}, bbs.driveC,
                            {{"DOOR_LOCK_WAIT", "600"}});
}

struct Node {
  pid_t pid = -1;
  int caller = -1;
  std::string received;
  Clock::time_point pressed;
  // Negative while the result is still awaited; the poll loop in Round takes any other value as
  // done.
  double waitMs = -1;
};

// Runs one node per ID, node n + 1 typing ids[n], all at once; answers each
// node's wait from its Enter to the last bytes of its result screen, or
// empty on a failure.
std::vector<double> Round(const std::vector<std::string>& ids, const std::string& resultTail) {
  std::vector<Node> nodes(ids.size());
  for (size_t n = 0; n < nodes.size(); ++n) {
    const int number = static_cast<int>(n) + 1;
    const bench::Caller caller = bench::Connect([number](int link) { return StartNode(link, number); });
    if (caller.pid < 0) return {};
    nodes[n].pid = caller.pid;
    nodes[n].caller = caller.fd;
  }
  bool ready = true;
  // Answering every node before waiting for any ID prompt lets the nodes get there side by side.
  // After one failure the short circuit skips the rest.
  for (Node& node : nodes) {
    ready = ready && bench::ReadUntil(node.caller, bench::kContinueQuestion, node.received, kBoundMs) &&
            bench::Send(node.caller, "\r");
  }
  // No ID is sent until the last node has its prompt, which keeps every start-up out of the waits.
  for (Node& node : nodes) ready = ready && bench::ReadUntil(node.caller, bench::kIdPrompt, node.received, kBoundMs);
  for (size_t n = 0; n < nodes.size() && ready; ++n) {
    // Drops the screens shown before the Enter, so that the search for the tail sees only what
    // came after it.
    nodes[n].received.clear();
    nodes[n].pressed = Clock::now();
    ready = bench::Send(nodes[n].caller, ids[n] + "\r");
  }
  // Every node's output is read as it comes, so that none waits on its caller.
  size_t left = ready ? nodes.size() : 0;
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(kBoundMs);
  while (left > 0 && Clock::now() < bound) {
    std::vector<pollfd> polls;
    // Maps a place in polls to its node, since finished nodes drop out: with nodes 0 and 2 left,
    // which is {0, 2} and polls[1] belongs to nodes[2].
    std::vector<size_t> which;
    for (size_t n = 0; n < nodes.size(); ++n) {
      // A finished node must not be read again: its text still holds the tail, so more output
      // would count it off left twice.
      if (nodes[n].waitMs >= 0) continue;
      polls.push_back(pollfd{nodes[n].caller, POLLIN, 0});
      which.push_back(n);
    }
    // The timeout of one second brings the loop back to its check of the bound even when no node
    // says anything.
    if (poll(polls.data(), polls.size(), 1000) <= 0) continue;
    for (size_t p = 0; p < polls.size(); ++p) {
      if ((polls[p].revents & (POLLIN | POLLHUP)) == 0) continue;
      Node& node = nodes[which[p]];
      char buffer[65536];
      const ssize_t got = read(node.caller, buffer, sizeof buffer);
      if (got <= 0) {
        ready = false;
        // Takes the node out of the polling while the others are read on. The 0 never becomes a
        // figure, as ready is now false and the round answers empty.
        node.waitMs = 0;
        --left;
        continue;
      }
      node.received.append(buffer, static_cast<size_t>(got));
      // Searches all the text since the Enter, not just this read, because the tail may arrive in
      // pieces.
      if (node.received.find(resultTail) != std::string::npos) {
        node.waitMs = std::chrono::duration<double, std::milli>(Clock::now() - node.pressed).count();
        --left;
      }
    }
  }
  std::vector<double> waits;
  // Runs after a failure as well. The hang-up has to come before the wait, since a node at its
  // closing prompt ends only once its caller is gone.
  for (Node& node : nodes) {
    close(node.caller);  // the caller hangs up at the closing prompt
    if (bench::WaitForChild(node.pid, kBoundMs) < 0) ready = false;
    waits.push_back(node.waitMs);
  }
  if (!ready || left > 0) return {};
  return waits;
}

// The figures of one count of nodes over the rounds.
struct Waits {
  // Each vector gets one value per round; main keeps one Waits for each entry of kNodeCounts, at
  // the same index.
  std::vector<double> unknownLongest, unknownMedian, consumeLongest, consumeMedian;
};

// A limit of 0 publishes the figure without a goal. Otherwise the goal compares medians over the
// rounds: for a longest wait, the median of the five longest against the median of the five lone
// waits.
void PublishWaits(const std::string& name, const std::string& what, const std::vector<double>& waits,
                  const char* baseline, const std::vector<double>& alone, double limit) {
  bench::Figure f = bench::Figure::Of(name, what, "ms", waits).Beside(baseline, alone);
  if (limit > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "at most %g times", limit);
    f.Aim(bench::Goal::RatioAtMost, limit, text);
  }
  bench::Publish(f);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Describe(kTitle, kMethod, kGoals);
  bench::WorkFolder work("morven-nodes");
  if (!bench::MakeDemoBbsIn(work, bbs, "many_nodes")) return 1;
  // No delivery: every round starts from the same list.
  unlink(bbs.Door("ZUNA10.TXT").c_str());
  unlink(bbs.Door("ZUNA25.TXT").c_str());
  const std::string invalidTail = bench::ScreenTail(bbs.Door("INVALID.ANS"));
  const std::string validTail = bench::ScreenTail(bbs.Door("VALID10.ANS"));
  // An empty tail would be found in any output and end each wait at its first bytes, so it is
  // refused here.
  if (invalidTail.empty() || validTail.empty() || !bench::WriteNodes(bbs, kMostNodes)) {
    std::fprintf(stderr, "many_nodes: cannot set up the nodes\n");
    return 1;
  }
  std::vector<Waits> waits(std::size(kNodeCounts));
  std::vector<double> unknownAlone, consumeAlone;
  // Never set back between rounds: each takes 1 + 32 + 64 = 97 IDs, so five rounds use 485, from
  // 3999999 down to 3999515.
  int next = kFirstId + kEntries - 1;  // consumes take IDs from the list's end, where a lookup reads it all
  for (int round = 0; round < kRounds; ++round) {
    // Within a round the list does shrink: the 64 unknown IDs are looked up after 33 consumes, in
    // 999,967 entries.
    if (!WriteList()) return 1;
    const std::vector<double> u1 = Round({Entry(kFirstUnknown)}, invalidTail);
    const std::vector<double> c1 = Round({Entry(next--)}, validTail);
    if (u1.empty() || c1.empty()) {
      std::fprintf(stderr, "many_nodes: a node alone did not show its result\n");
      return 1;
    }
    unknownAlone.push_back(u1[0]);
    consumeAlone.push_back(c1[0]);
    for (size_t k = 0; k < std::size(kNodeCounts); ++k) {
      std::vector<std::string> ids;
      for (int n = 0; n < kNodeCounts[k]; ++n) ids.push_back(Entry(kFirstUnknown + n));
      const std::vector<double> u = Round(ids, invalidTail);
      ids.clear();
      // The IDs must differ, as a node typing one already consumed would not get the valid screen
      // that Round waits for.
      for (int n = 0; n < kNodeCounts[k]; ++n) ids.push_back(Entry(next--));
      const std::vector<double> c = Round(ids, validTail);
      if (u.empty() || c.empty()) {
        std::fprintf(stderr, "many_nodes: a node of %d did not show its result\n", kNodeCounts[k]);
        return 1;
      }
      waits[k].unknownLongest.push_back(bench::Max(u));
      waits[k].unknownMedian.push_back(bench::Median(u));
      waits[k].consumeLongest.push_back(bench::Max(c));
      waits[k].consumeMedian.push_back(bench::Median(c));
    }
  }
  for (size_t k = 0; k < std::size(kNodeCounts); ++k) {
    const int n = kNodeCounts[k];
    const std::string count = std::to_string(n);
    PublishWaits("unknown_longest_" + count, count + " unknown IDs, longest wait of a round", waits[k].unknownLongest,
                 "one unknown ID alone", unknownAlone, 2);
    PublishWaits("unknown_median_" + count, count + " unknown IDs, median wait of a round", waits[k].unknownMedian,
                 "one unknown ID alone", unknownAlone, 0);
    // One after another, the last of N consumes waits about N times one alone; the limit adds half
    // of that, 48 times for 32 nodes and 96 for 64. With 10 ms alone, 32 nodes may take 480 ms.
    PublishWaits("consumes_longest_" + count, count + " consumes, longest wait of a round", waits[k].consumeLongest,
                 "one consume alone", consumeAlone, 1.5 * n);
    PublishWaits("consumes_median_" + count, count + " consumes, median wait of a round", waits[k].consumeMedian,
                 "one consume alone", consumeAlone, 0);
  }
  // Publish only registers entries, so this comes after the last of them; the command line is
  // parsed here too, once all rounds are over.
  return bench::RunPublished(argc, argv);
}
