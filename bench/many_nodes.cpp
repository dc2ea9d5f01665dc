// Many nodes at once on one list: 64 copies of the built door on one
// ACTIVE10.DAT of 10^6 IDs, every caller pressing Enter at once.
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"

namespace {

constexpr const char* kTitle = "Many nodes at once on one list";
constexpr const char* kMethod =
    "64 copies of the built door, each a process of its own started as a Linux BBS starts a native door (the "
    "caller on a socket pair as standard input and output, no sysop's screen), all on one ACTIVE10.DAT of "
    "10^6 IDs of a demo BBS made by make_demo_bbs. Each round brings every node to the ID prompt, then every "
    "caller presses Enter as nearly at once as one process can send, and each node's wait is the time from "
    "its Enter to the last bytes of the result screen reaching its caller. Two kinds of round: 64 IDs that "
    "are not in the list (every lookup reads the whole list, and none needs the lock), and 64 different IDs "
    "that are, taken from the list's end (64 consumes, which the lock puts one after another). Baseline: one "
    "node alone consuming one ID, timed the same way; the start-up is outside every figure. 5 rounds of "
    "each; a round's longest and median waits are its figures, min and median over the rounds.";
constexpr const char* kGoals =
    "every node served; with 64 consumes the longest wait at most 64 times one consume alone (no node waits "
    "for more than the consumes ahead of it); with 64 unknown IDs the longest wait shown against one consume "
    "(no lookup should wait behind another's).";

constexpr int kNodes = 64;
constexpr int kRounds = 5;
constexpr int kEntries = 1000000;
// The list holds 3000000 to 3999999, so the unknown IDs, 5000000 and up, cannot be in it.
constexpr int kFirstId = 3000000;
constexpr int kBoundMs = bench::kBoundMs;

using bench::Clock;

bench::DemoBbs bbs;

std::string Entry(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%07d", number);
  return text;
}

bool WriteList() {
  std::string list;
  // An entry takes 9 bytes, seven digits with CR and LF, so the whole list is 9,000,000 bytes.
  list.reserve(static_cast<size_t>(kEntries) * 9);
  for (int i = 0; i < kEntries; ++i) list += Entry(kFirstId + i) + "\r\n";
  return bench::WriteFile(bbs.Door("ACTIVE10.DAT"), list);
}

struct Node {
  pid_t pid = -1;
  int caller = -1;
  std::string received;
  Clock::time_point pressed;
  // A negative wait marks a node whose result is still outstanding; Round() polls only those.
  double waitMs = -1;
};

// Runs `count` nodes typing the IDs at once; answers each node's wait from
// its Enter to the last bytes of its result screen, or empty on a failure.
std::vector<double> Round(const std::vector<std::string>& ids, const std::string& resultTail) {
  std::vector<Node> nodes(ids.size());
  for (Node& node : nodes) {
    // The lock bound is raised to 600 so that a node far back in the queue of 64 consumes waits
    // its turn instead of giving up.
    const bench::Caller caller =
        bench::Connect([](int link) { return bench::StartDoor(link, bbs, {{"DOOR_LOCK_WAIT", "600"}}); });
    if (caller.pid < 0) return {};
    node.pid = caller.pid;
    node.caller = caller.fd;
  }
  // Once one step fails, `ready` stays false and the short-circuit skips the remaining reads and
  // sends, but control still reaches the cleanup that hangs up and waits for each node.
  bool ready = true;
  for (Node& node : nodes) {
    ready = ready && bench::ReadUntil(node.caller, bench::kContinueQuestion, node.received, kBoundMs) &&
            bench::Send(node.caller, "\r");
  }
  // All nodes must stand at the ID prompt before the first ID is sent; otherwise some node's
  // start-up would fall inside a measured wait.
  for (Node& node : nodes) ready = ready && bench::ReadUntil(node.caller, bench::kIdPrompt, node.received, kBoundMs);
  for (size_t n = 0; n < nodes.size() && ready; ++n) {
    // The earlier output is dropped so that the search for the result's tail sees only what comes
    // after the ID. The clock is read before the send, so the send counts as part of the wait.
    nodes[n].received.clear();
    nodes[n].pressed = Clock::now();
    ready = bench::Send(nodes[n].caller, ids[n] + "\r");
  }
  // Every node's output is read as it comes, so that none waits on its caller.
  size_t left = ready ? nodes.size() : 0;
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(kBoundMs);
  while (left > 0 && Clock::now() < bound) {
    // The poll list is rebuilt on each pass from the unfinished nodes, and `which` maps its
    // entries back: once node 0 is done, polls[0] belongs to node 1 and which[0] is 1.
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    for (size_t n = 0; n < nodes.size(); ++n) {
      if (nodes[n].waitMs >= 0) continue;
      polls.push_back(pollfd{nodes[n].caller, POLLIN, 0});
      which.push_back(n);
    }
    // A timeout of one second brings control back to the loop's test, so the overall bound holds
    // even when no node sends anything.
    if (poll(polls.data(), polls.size(), 1000) <= 0) continue;
    for (size_t p = 0; p < polls.size(); ++p) {
      if ((polls[p].revents & (POLLIN | POLLHUP)) == 0) continue;
      Node& node = nodes[which[p]];
      char buffer[65536];
      const ssize_t got = read(node.caller, buffer, sizeof buffer);
      // The output ended or failed before the tail came. Setting the wait to 0 takes the node out
      // of the polling and the count goes down, so the loop can still finish for the others; the
      // cleared `ready` then discards the whole round.
      if (got <= 0) {
        ready = false;
        node.waitMs = 0;
        --left;
        continue;
      }
      node.received.append(buffer, static_cast<size_t>(got));
      // The search runs over all the text received so far, because the tail may arrive split
      // between two reads.
      if (node.received.find(resultTail) != std::string::npos) {
        node.waitMs = std::chrono::duration<double, std::milli>(Clock::now() - node.pressed).count();
        --left;
      }
    }
  }
  std::vector<double> waits;
  for (Node& node : nodes) {
    close(node.caller);  // the caller hangs up at the closing prompt
    // Each child is waited for even after a failure, so that a round's nodes are not left running
    // beside the next round's.
    if (bench::WaitForChild(node.pid, kBoundMs) < 0) ready = false;
    waits.push_back(node.waitMs);
  }
  if (!ready || left > 0) return {};
  return waits;
}

// One figure over the rounds, against one consume alone.
void PublishWaits(const char* name, const char* what, const std::vector<double>& waits,
                  const std::vector<double>& alone, double limit) {
  bench::Figure f = bench::Figure::Of(name, what, "ms", waits).Beside("one consume alone", alone);
  // A limit of 0 publishes the figure without a goal. For 64 the goal's text reads "at most 64
  // times".
  if (limit > 0) f.Aim(bench::Goal::RatioAtMost, limit, "at most " + std::to_string(static_cast<int>(limit)) + " times");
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
  // An empty tail would be found in any output, so each wait would end at the first bytes
  // received; the program stops instead.
  if (invalidTail.empty() || validTail.empty()) return 1;
  std::vector<double> unknownLongest, unknownMedian, consumeLongest, consumeMedian, alone;
  // Each round takes 65 IDs downwards: the first uses 3999999 to 3999936 for the 64 nodes and
  // 3999935 for the lone one. The counter is not reset, so the five rounds use 325 different IDs.
  int next = kFirstId + kEntries - 1;  // consumes take IDs from the list's end, where a lookup reads it all
  for (int round = 0; round < kRounds; ++round) {
    // The list is written anew so that the IDs consumed in the round before do not leave it
    // shorter.
    if (!WriteList()) return 1;
    std::vector<std::string> ids;
    for (int n = 0; n < kNodes; ++n) ids.push_back(Entry(5000000 + n));
    // The unknown IDs go first, while the list is still whole; the consumes follow.
    const std::vector<double> u = Round(ids, invalidTail);
    ids.clear();
    for (int n = 0; n < kNodes; ++n) ids.push_back(Entry(next--));
    const std::vector<double> c = Round(ids, validTail);
    const std::vector<double> a = Round({Entry(next--)}, validTail);
    if (u.empty() || c.empty() || a.empty()) {
      std::fprintf(stderr, "many_nodes: a node did not show its result\n");
      return 1;
    }
    // A round is reduced to one longest and one median wait here; the figure then takes its min
    // and median over the five rounds.
    unknownLongest.push_back(bench::Max(u));
    unknownMedian.push_back(bench::Median(u));
    consumeLongest.push_back(bench::Max(c));
    consumeMedian.push_back(bench::Median(c));
    alone.push_back(a[0]);
  }
  PublishWaits("unknown_longest", "64 unknown IDs, longest wait of a round", unknownLongest, alone, 0);
  PublishWaits("unknown_median", "64 unknown IDs, median wait of a round", unknownMedian, alone, 0);
  // Only this figure has a goal, judged on medians: if one consume alone takes 20 ms, the longest
  // of 64 may take up to 1280 ms.
  PublishWaits("consumes_longest", "64 consumes, longest wait of a round", consumeLongest, alone, kNodes);
  PublishWaits("consumes_median", "64 consumes, median wait of a round", consumeMedian, alone, 0);
  return bench::RunPublished(argc, argv);
}
