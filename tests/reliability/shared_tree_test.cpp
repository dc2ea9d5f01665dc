// Door nodes on two machines that share one BBS tree over a network
// filesystem: a GlusterFS volume on loopback mounted twice
// (tools/shared_tree.sh), the nodes split over the two mounts, sharing the
// ID lists, the log and USERS.DAT, each caller with a record of their own.
// Rounds (shared_rounds.h) of distinct IDs, of one ID typed on every node,
// of delivered lists merged by every node at once, and of nodes killed with
// SIGKILL in the merge, after the ID, or by strace at the write or fsync of
// the caller's record; rounds of one caller on both machines at once, each
// node typing an ID of its own, so that one upgrades the record while the
// other waits for it (some beside neighbours whose records share its
// pages, some with one of the two killed); the killed callers served again
// on the other machine beside later callers; then the invariants of the
// crash sweeps over the whole tree (shared_checks.h).
//
// Asserted on mounts with every client cache off and on mounts with direct
// I/O; the full sweep (MORVEN_RELIABILITY_SWEEP=full) has more nodes and
// rounds, and also sweeps default mounts, whose caches serve names, sizes
// and bytes up to a second old, for the report alone. Without root,
// /dev/fuse, GlusterFS (Debian: glusterfs-server) or strace the tests skip
// and say why.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>

#include "figures.h"
#include "shared_checks.h"
#include "shared_rounds.h"
#include "shared_volume.h"
#include "sweep_runs.h"

namespace {

using namespace reliability;

// The machine of node i (from 0): the nodes alternate, so each machine has
// half of them and each pair of neighbours spans both.
int MachineOf(size_t node) { return static_cast<int>(node % 2); }

// A later caller: the machine and the ID.
struct Later {
  int machine;
  std::string id;
};

// A round whose node i (from 0) of the first wave types ids[i], with
// `delivered10` and `delivered25` IDs in the delivered lists.
RoundPlan Round(std::string name, const std::vector<std::string>& ids, const std::vector<Later>& later,
                int delivered10 = 0, int delivered25 = 0) {
  RoundPlan round;
  round.name = std::move(name);
  round.delivered10 = delivered10;
  round.delivered25 = delivered25;
  for (size_t i = 0; i < ids.size(); ++i) {
    NodePlan node;
    node.machine = MachineOf(i);
    node.id = ids[i];
    round.nodes.push_back(node);
  }
  for (const Later& caller : later) {
    NodePlan node;
    node.machine = caller.machine;
    node.id = caller.id;
    round.later.push_back(node);
  }
  return round;
}

std::string Ten(int i) { return ActiveId(ListKind::Ten, i); }
std::string TwentyFive(int i) { return ActiveId(ListKind::TwentyFive, i); }
std::string NewTen(int i) { return DeliveredId(ListKind::Ten, i); }
std::string NewTwentyFive(int i) { return DeliveredId(ListKind::TwentyFive, i); }

// The same caller on both machines at once: two nodes, one on each
// machine, serve one caller, each typing an ID of its own, together; one
// of them waits for the caller's record while the other upgrades it, and
// must then upgrade the record as the other left it.
//
// With neighbours, two more callers redeem IDs of their own a moment
// later, one on each machine, whose records share pages of USERS.DAT with
// the pair's (a record is 1567 bytes, a page 4096): the pair's caller has
// record 2, the neighbours records 1 and 4. A neighbour's read fills its
// machine's cached pages of the file while the waiting node of the pair
// has it open, before the other node's upgrade is written; a door that
// read the record under its lock from those pages would upgrade the
// record as it was before the other's upgrade. Without neighbours the pair
// are the round's first nodes and their caller has record 1. The later
// callers type the pair's IDs on the other machine and must find them
// spent.
struct Pair {
  std::string first;   // typed on the first machine
  std::string second;  // typed on the second
};

constexpr int kNeighbourAfterMs = 40;

RoundPlan SameCaller(std::string name, const Pair& ids, bool neighbours,
                     int neighbourAfterMs = kNeighbourAfterMs) {
  RoundPlan round;
  round.name = std::move(name);
  auto add = [&](int machine, const std::string& id, int caller, int typeAfterMs) {
    NodePlan node;
    node.machine = machine;
    node.id = id;
    node.caller = caller;
    node.typeAfterMs = typeAfterMs;
    round.nodes.push_back(node);
  };
  const int caller = neighbours ? 2 : 1;
  if (neighbours) add(1, Ten(6), 0, neighbourAfterMs);
  add(0, ids.first, 0, 0);
  add(1, ids.second, caller, 0);
  if (neighbours) add(0, TwentyFive(5), 0, neighbourAfterMs);
  for (const int machine : {1, 0}) {
    NodePlan later;
    later.machine = machine;
    later.id = machine == 1 ? ids.first : ids.second;
    round.later.push_back(later);
  }
  return round;
}

// The nodes (from 0) of the first wave that serve one caller together;
// none in a round without them.
std::vector<size_t> PairIn(const RoundPlan& round) {
  for (size_t i = 0; i < round.nodes.size(); ++i) {
    if (round.nodes[i].caller > 0) return {static_cast<size_t>(round.nodes[i].caller - 1), i};
  }
  return {};
}

// Kill delays: after the ID, within the time a grant takes on the volume
// (some 100 ms, longer on a busy machine); after the continue answer,
// within the merge of the delivered lists, which grows with them.
constexpr int kAfterIdSpanMs = 250;

int MergeSpanMs(const RoundPlan& round) { return 100 + (round.delivered10 + round.delivered25) / 5; }

void Kill(RoundPlan& round, size_t node, NodePlan::Kill when, std::mt19937& random) {
  NodePlan& plan = round.nodes[node];
  plan.kill = when;
  const int span = when == NodePlan::Kill::AfterId ? kAfterIdSpanMs : MergeSpanMs(round);
  plan.killAfterMs = std::uniform_int_distribution<int>(0, span)(random);
}

// make test: four nodes, one round of each kind. The later callers type
// IDs that the first wave took on the other machine, or that it left to
// settle there.
std::vector<RoundPlan> ReducedRounds(std::mt19937& random) {
  std::vector<RoundPlan> rounds = {
      Round("distinct IDs", {Ten(0), TwentyFive(0), Ten(1), kUnknownId}, {{1, Ten(0)}, {0, TwentyFive(0)}}),
      Round("one ID on every node", {Ten(2), Ten(2), Ten(2), Ten(2)}, {{0, Ten(2)}, {1, Ten(2)}}),
      Round("delivered lists", {NewTen(199), NewTen(199), NewTwentyFive(0), TwentyFive(1)},
            {{0, NewTen(198)}, {1, NewTwentyFive(0)}}, 200, 50),
      // Node 1 dies holding the ID that node 2, on the other machine, types
      // a moment later; node 3 dies with its upgrade written.
      Round("kills", {Ten(3), Ten(3), TwentyFive(2), NewTen(100)}, {{0, Ten(3)}, {1, TwentyFive(2)}, {1, NewTen(100)}},
            200),
  };
  rounds.back().nodes[0].kill = NodePlan::Kill::AtRecordWrite;
  rounds.back().nodes[1].typeAfterMs = 150;
  rounds.back().nodes[2].kill = NodePlan::Kill::AtRecordSync;
  Kill(rounds.back(), 3, NodePlan::Kill::InMerge, random);
  rounds.push_back(SameCaller("one caller on both machines, two $10 IDs", {Ten(4), Ten(5)}, true));
  rounds.push_back(SameCaller("one caller on both machines, a $25 and a $10 ID", {TwentyFive(3), Ten(4)}, true));
  // Killed with its upgrade written: the node of the other machine, or the
  // start after, settles it before its own upgrade.
  RoundPlan killed = SameCaller("one caller on both machines, one killed", {Ten(4), TwentyFive(3)}, true);
  killed.nodes[PairIn(killed)[0]].kill = NodePlan::Kill::AtRecordSync;
  rounds.push_back(killed);
  return rounds;
}

// The full sweep: eight nodes and four later callers, more rounds, and
// rounds of random kills over a few IDs that several callers share.
std::vector<RoundPlan> FullRounds(std::mt19937& random) {
  constexpr int kNodes = 8;
  std::vector<RoundPlan> rounds = {
      Round("distinct IDs", {Ten(0), TwentyFive(0), Ten(1), TwentyFive(1), Ten(2), TwentyFive(2), Ten(3), kUnknownId},
            {{1, Ten(0)}, {0, TwentyFive(0)}, {1, Ten(4)}, {0, TwentyFive(3)}}),
      Round("one $10 ID on every node", std::vector<std::string>(kNodes, Ten(4)),
            {{0, Ten(4)}, {1, Ten(4)}, {0, Ten(5)}, {1, Ten(5)}}),
      Round("one $25 ID on every node", std::vector<std::string>(kNodes, TwentyFive(3)),
            {{0, TwentyFive(3)}, {1, TwentyFive(3)}, {0, TwentyFive(4)}, {1, TwentyFive(4)}}),
      Round("each ID on both machines",
            {Ten(5), Ten(5), TwentyFive(4), TwentyFive(4), Ten(6), Ten(6), kUnknownId, Ten(7)},
            {{0, Ten(5)}, {1, TwentyFive(4)}, {0, Ten(7)}, {1, Ten(0)}}),
      Round("delivered lists",
            {NewTen(1999), NewTen(1999), NewTwentyFive(499), NewTwentyFive(0), NewTen(0), Ten(0), TwentyFive(5),
             NewTen(1000)},
            {{1, NewTen(1000)}, {0, NewTen(1998)}, {1, NewTwentyFive(1)}, {0, NewTwentyFive(0)}}, 2000, 500),
  };
  const std::vector<std::string> pool = {Ten(0),      TwentyFive(0), Ten(1),           TwentyFive(1),
                                         NewTen(999), NewTen(3),     NewTwentyFive(199), kUnknownId};
  for (int k = 0; k < 8; ++k) {
    // Every other round has deliveries to merge, and kills in the merge.
    const bool deliveries = k % 2 == 0;
    const size_t choices = deliveries ? pool.size() : 4;
    auto pick = [&] { return pool[std::uniform_int_distribution<size_t>(0, choices - 1)(random)]; };
    std::vector<std::string> ids;
    for (int i = 0; i < kNodes; ++i) ids.push_back(pick());
    std::vector<Later> later;
    for (int i = 0; i < 4; ++i) later.push_back({i % 2, pick()});
    RoundPlan kills =
        Round("random kills " + std::to_string(k + 1), ids, later, deliveries ? 1000 : 0, deliveries ? 200 : 0);
    for (size_t node = 0; node < kills.nodes.size(); ++node) {
      const int what = std::uniform_int_distribution<int>(0, 4)(random);
      if (what == 1) Kill(kills, node, NodePlan::Kill::AfterId, random);
      if (what == 2 && deliveries) Kill(kills, node, NodePlan::Kill::InMerge, random);
      if (what == 3) kills.nodes[node].kill = NodePlan::Kill::AtRecordWrite;
      if (what == 4) kills.nodes[node].kill = NodePlan::Kill::AtRecordSync;
    }
    rounds.push_back(kills);
  }
  rounds.push_back(SameCaller("one caller on both machines alone, two $10 IDs", {Ten(4), Ten(5)}, false));
  rounds.push_back(SameCaller("one caller on both machines alone, a $10 and a $25 ID", {Ten(4), TwentyFive(3)}, false));
  const Pair kinds[] = {
      {Ten(4), Ten(5)}, {TwentyFive(3), Ten(4)}, {Ten(4), TwentyFive(3)}, {TwentyFive(3), TwentyFive(4)}};
  const char* const kindNames[] = {"two $10 IDs", "a $25 and a $10 ID", "a $10 and a $25 ID", "two $25 IDs"};
  for (size_t k = 0; k < 4; ++k) {
    // The neighbours' reads at other moments of the pair's upgrades.
    const int after = std::uniform_int_distribution<int>(0, 120)(random);
    rounds.push_back(SameCaller(std::string("one caller on both machines, ") + kindNames[k], kinds[k], true, after));
  }
  // Each node of the pair killed at the write or the fsync of the record,
  // or a while after its ID, as the kill sweep kills.
  const NodePlan::Kill kills[] = {NodePlan::Kill::AtRecordWrite, NodePlan::Kill::AtRecordSync,
                                  NodePlan::Kill::AfterId, NodePlan::Kill::AfterId};
  for (size_t k = 0; k < 4; ++k) {
    RoundPlan killed = SameCaller("one caller on both machines, one killed " + std::to_string(k + 1), kinds[k], true,
                                  std::uniform_int_distribution<int>(0, 120)(random));
    const size_t node = PairIn(killed)[k % 2];
    if (kills[k] == NodePlan::Kill::AfterId) {
      Kill(killed, node, kills[k], random);
    } else {
      killed.nodes[node].kill = kills[k];
    }
    rounds.push_back(killed);
  }
  return rounds;
}

std::string PlanText(const RoundPlan& plan) {
  std::string text;
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const NodePlan& node = plan.nodes[i];
    text += "    node " + std::to_string(i + 1) + " on machine " + std::to_string(node.machine + 1) + " types " +
            node.id;
    if (node.caller > 0) text += " for " + CallerName(node.caller);
    if (node.typeAfterMs > 0) text += " " + std::to_string(node.typeAfterMs) + " ms after the others";
    if (node.kill == NodePlan::Kill::AfterId) text += ", killed " + std::to_string(node.killAfterMs) + " ms after it";
    if (node.kill == NodePlan::Kill::InMerge) {
      text += ", killed " + std::to_string(node.killAfterMs) + " ms into the merge";
    }
    if (node.kill == NodePlan::Kill::AtRecordWrite || node.kill == NodePlan::Kill::AtRecordSync) {
      text += std::string(", killed ") + KillName(node.kill);
    }
    text += "\n";
  }
  for (size_t j = 0; j < plan.later.size(); ++j) {
    text += "    later, caller " + std::to_string(plan.nodes.size() + j + 1) + " on machine " +
            std::to_string(plan.later[j].machine + 1) + " types " + plan.later[j].id + "\n";
  }
  return text;
}

std::string RunsText(const RoundResult& result) {
  std::string text;
  for (const NodeRun& run : result.runs) {
    text += std::string("    ") + (run.again ? "again: " : "") + "node " + std::to_string(run.node) + ", " +
            CallerName(run.caller) + " on machine " + std::to_string(run.machine + 1) + ", " + run.id + ": " +
            OutcomeName(run.shown) + ", " +
            (run.killed ? "killed with " + (run.openAtKill.empty() ? "no file" : run.openAtKill) + " open"
                        : run.endText) +
            "\n";
  }
  return text;
}

// The problems of a verdict, one a line, with at most a few of each
// invariant: a merge done twice puts a whole delivery twice.
std::string ProblemsText(const Verdict& verdict) {
  constexpr int kShownOfEach = 5;
  std::map<Breach, int> seen;
  std::string text;
  for (const Problem& problem : verdict.problems) {
    if (++seen[problem.breach] <= kShownOfEach) {
      text += "  - [" + std::string(BreachName(problem.breach)) + "] " + problem.text + "\n";
    }
  }
  for (const auto& [breach, count] : seen) {
    if (count > kShownOfEach) {
      text += "  - [" + std::string(BreachName(breach)) + "] and " + std::to_string(count - kShownOfEach) + " more\n";
    }
  }
  return text;
}

// Sweeps the rounds on a fresh volume; the invariants are asserted when
// `asserted`, and always written to the figures.
void Sweep(MountMode mode, bool asserted) {
  const SweepClock clock;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SharedVolume volume(mode);
  ASSERT_EQ(volume.problem(), "");
  const std::vector<RoundPlan> rounds = FullSweep() ? FullRounds(random) : ReducedRounds(random);
  RunDays days = TodayAsFirstDay();
  std::vector<RoundResult> results(rounds.size());
  RunSideBySide(
      rounds.size(), [&](size_t i) { results[i] = RunRound(volume, rounds[i], "round" + std::to_string(i + 1)); },
      FullSweep() ? 4 : static_cast<int>(rounds.size()));
  NoteLastDay(days);
  const std::string modeName = MountModeName(mode);
  long runs = 0;
  for (size_t i = 0; i < rounds.size(); ++i) {
    const RoundPlan& plan = rounds[i];
    const RoundResult& result = results[i];
    runs += static_cast<long>(result.runs.size());
    int killed = 0;
    for (const NodeRun& run : result.runs) killed += run.killed ? 1 : 0;
    const std::string where = modeName + " mounts, round '" + plan.name + "' (seed " + std::to_string(seed) + ")";
    if (!result.setupProblem.empty()) {
      ADD_FAILURE() << where << ": " << result.setupProblem;
      RecordFigures({"sharedround", modeName, plan.name, std::to_string(plan.nodes.size()), "0", "0", "0",
                     "NOT MADE", "-", "0"});
      continue;
    }
    const Verdict verdict = CheckRound(plan, result, days);
    if (!verdict.Holds()) {
      const std::string text = where + ":\n" + PlanText(plan) + RunsText(result) + ProblemsText(verdict);
      if (asserted) {
        ADD_FAILURE() << text;
      } else {
        std::printf("Broken, as the report shows it: %s", text.c_str());
      }
    }
    RecordFigures({"sharedround", modeName, plan.name, std::to_string(plan.nodes.size()),
                   std::to_string(result.runs.size()), std::to_string(killed),
                   std::to_string(GrantedCallers(plan, result, days)), verdict.Holds() ? "held" : "BROKEN",
                   BrokenNames(verdict), std::to_string(verdict.problems.size())});
    for (size_t n = 0; n < plan.nodes.size() && n < result.runs.size(); ++n) {
      const NodePlan& node = plan.nodes[n];
      if (node.kill == NodePlan::Kill::Never) continue;
      const NodeRun& run = result.runs[n];
      const bool journal =
          result.between.Door("ACTIVE10.JNL") != nullptr || result.between.Door("ACTIVE25.JNL") != nullptr;
      const bool timed = node.kill == NodePlan::Kill::InMerge || node.kill == NodePlan::Kill::AfterId;
      RecordFigures({"sharedkill", modeName, plan.name, KillName(node.kill),
                     timed ? std::to_string(node.killAfterMs) : "-", run.killed ? "yes" : "no",
                     run.openAtKill.empty() ? "-" : run.openAtKill,
                     UpgradedIn(plan, result.before, result.between, run.caller, run.id, days) ? "yes" : "no",
                     journal ? "yes" : "no"});
    }
    if (const std::vector<size_t> pair = PairIn(plan); !pair.empty()) {
      std::string kill = "none";
      for (const size_t node : pair) {
        if (plan.nodes[node].kill != NodePlan::Kill::Never) kill = KillName(plan.nodes[node].kill);
      }
      const int caller = plan.nodes[pair[1]].caller;
      RecordFigures({"sharedcaller", modeName, plan.name,
                     std::string(IdKindName(KindOf(result.before, plan.nodes[pair[0]].id))) + " and " +
                         IdKindName(KindOf(result.before, plan.nodes[pair[1]].id)),
                     kill, plan.nodes.size() > 2 ? "yes" : "no", std::to_string(GrantsOf(plan, result, days, caller)),
                     verdict.Holds() ? "held" : "BROKEN"});
    }
    std::map<std::string, int> byBreach;
    for (const Problem& problem : verdict.problems) ++byBreach[BreachName(problem.breach)];
    for (const auto& [breach, count] : byBreach) {
      RecordFigures({"sharedbreach", modeName, plan.name, breach, std::to_string(count)});
    }
  }
  EXPECT_EQ(volume.Down(), "");
  clock.Record("shared tree, " + modeName + " mounts", rounds.size(), runs);
}

class SharedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem = SharedVolumeProblem();
    // Some nodes die at a chosen call, met by strace.
    if (problem.empty()) problem = StraceProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }
};

TEST_F(SharedTree, OnMountsWithEveryClientCacheOffEveryInvariantHolds) { Sweep(MountMode::CachesOff, true); }

TEST_F(SharedTree, OnMountsWithDirectIoEveryInvariantHolds) { Sweep(MountMode::DirectIo, true); }

// What the caches of default mounts break, for the report.
TEST_F(SharedTree, OnDefaultMountsTheRoundsAreMadeForTheReport) {
  if (!FullSweep()) GTEST_SKIP() << "default mounts are swept by the full sweep alone, for the report";
  Sweep(MountMode::Default, false);
}

// The mount points at or below a folder, separated by blanks.
std::string MountsUnder(const std::string& folder) {
  std::string mounts;
  std::string table;
  ReadWholeFile("/proc/self/mountinfo", table);
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    if (field == folder || field.starts_with(folder + "/")) mounts += (mounts.empty() ? "" : " ") + field;
  }
  return mounts;
}

// The processes whose command line names the folder, as "pid: command".
std::string ProcessesNaming(const std::string& folder) {
  std::string found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return "/proc cannot be read";
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    std::string command;
    if (!ReadWholeFile("/proc/" + pid + "/cmdline", command) || command.find(folder) == std::string::npos) continue;
    std::replace(command.begin(), command.end(), '\0', ' ');
    found += pid + ": " + command + "\n";
  }
  closedir(proc);
  return found;
}

// The script cleans up after an up that fails half way: here the clients
// cannot start (a glusterfs that fails stands first on the path), after
// glusterd and the brick have. Nothing of the folder may stay mounted or
// running, and its network namespace and the brick's socket go.
TEST_F(SharedTree, AnUpThatFailsHalfWayLeavesNothingMountedOrRunning) {
  doortest::ScratchDir scratch;
  ASSERT_TRUE(scratch.Made());
  const std::string fakes = scratch.File("fakes");
  ASSERT_TRUE(doortest::MakeDirectories(fakes));
  ASSERT_TRUE(doortest::WriteBytes(fakes + "/glusterfs", "#!/bin/sh\nexit 1\n"));
  ASSERT_EQ(chmod((fakes + "/glusterfs").c_str(), 0755), 0);
  const std::string folder = scratch.File("volume");
  const CommandResult up =
      RunCommand("PATH=" + fakes + ":$PATH " + SharedTreeScript() + " up " + folder + " direct-io");
  EXPECT_NE(up.status, 0) << up.output;
  EXPECT_NE(up.output.find("the client of " + folder + "/a did not start"), std::string::npos) << up.output;
  // The brick had started: its log names its socket.
  const CommandResult socket = RunCommand("grep -oh -- '-S /[^ ]*\\.socket' " + folder + "/log/bricks/*.log | cut -c4-");
  ASSERT_EQ(socket.status, 0) << "the brick never started, so the up failed too early: " << up.output;
  EXPECT_FALSE(doortest::PathExists(socket.output.substr(0, socket.output.find('\n'))));

  EXPECT_EQ(MountsUnder(folder), "");
  EXPECT_EQ(ProcessesNaming(folder), "");
  const CommandResult space = RunCommand("printf '%s' " + folder + " | md5sum | cut -c1-12");
  EXPECT_FALSE(doortest::PathExists("/run/netns/morven-tree-" + space.output.substr(0, 12)));
}

}  // namespace
