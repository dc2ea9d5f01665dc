// Rounds of door nodes on two machines that share one BBS tree over a
// network filesystem (shared_volume.h). A round writes a fresh BBS on the
// volume, through the first machine's mount: the door directory with the
// ID lists (and delivered lists), the log and MORVEN.DAT shared by every
// node, RENEGADE.DAT and USERS.DAT, and one DOOR.SYS per node in
// C:\RG\TEMP\NODEn\, whose caller ("CALLER n") has user record n, unless
// the node serves the caller of another node: then two nodes upgrade the
// same record, and record n is no caller's. Node n runs the built door on
// its machine's mount.
//
// A round is two waves. In each, all its nodes start at once, each caller
// answers the continue question, and once every node shows its ID prompt
// all callers type their IDs together. In the first wave some nodes are
// killed with SIGKILL (NodePlan). The second wave serves each killed
// caller once more, on the other machine, typing the same ID, beside the
// round's later callers, who come to the door for the first time: so a
// kill is settled by whichever node meets it first, on either machine,
// while the others work. The files are read from the brick, as the server
// holds them, before the round, between the waves and after the last run.
#pragma once

#include <string>
#include <vector>

#include "crash_runs.h"
#include "shared_volume.h"
#include "test_bbs.h"

namespace reliability {

// One node of a round and what becomes of it: killed a while after the
// continue answer (the merge follows it) or after the ID, or under strace
// at its first write of USERS.DAT (the caller's upgrade: the ID is taken,
// its journal stands, the record is as it was) or its first fsync of it
// (the upgrade is written).
struct NodePlan {
  int machine = 0;  // the mount it runs on: 0 or 1
  std::string id;   // what its caller types
  // The caller it serves: 0 for a caller of its own, else the number of
  // the node (of the first wave) whose caller it is.
  int caller = 0;
  enum class Kill { Never, InMerge, AfterId, AtRecordWrite, AtRecordSync };
  Kill kill = Kill::Never;
  int killAfterMs = 0;  // InMerge, AfterId
  int typeAfterMs = 0;  // how long after the others its caller types
};

// "in the merge", "after the ID", ...
const char* KillName(NodePlan::Kill kill);

// A round: the BBS's lists and the nodes of each wave. The nodes are
// numbered through both waves: node i (from 0) of the first wave is node
// i + 1, and node j of the later callers node nodes.size() + j + 1; each
// serves the caller of its number unless its plan names another's. The
// later callers are never killed.
struct RoundPlan {
  std::string name;
  int active10 = 8;
  int active25 = 6;
  int delivered10 = 0;  // IDs in ZUNA10.TXT; 0: no such file
  int delivered25 = 0;
  std::vector<NodePlan> nodes;
  std::vector<NodePlan> later;

  // The nodes of both waves, and so the user records that may be a
  // caller's: 1 to Nodes().
  size_t Nodes() const { return nodes.size() + later.size(); }
  const NodePlan& Node(int node) const;
  // The caller that node n (from 1) serves.
  int CallerOf(int node) const;
  // The IDs typed for caller n, each once, in the order of the nodes: none
  // when n is no node's caller.
  std::vector<std::string> IdsOf(int caller) const;
};

// The name DOOR.SYS gives caller n.
std::string CallerName(int caller);

// One start of the door for a caller.
struct NodeRun {
  int node = 0;  // the node: its DOOR.SYS is in C:\RG\TEMP\NODEn\ (n from 1)
  int caller = 0;
  int machine = 0;
  std::string id;
  bool again = false;   // a start after the round's kills
  bool killed = false;  // SIGKILL was sent while it ran
  // The BBS's files it had open when it was killed, separated by blanks:
  // where in its work the kill met it.
  std::string openAtKill;
  bool endedInBound = false;
  int exitCode = -1;    // 0 to 255; -1 when a signal ended it
  std::string endText;
  Outcome shown = Outcome::NoResult;
  std::string errors;   // the door's standard error (its reports)
};

struct RoundResult {
  std::string setupProblem;  // the round could not be made
  BbsState before;
  BbsState between;  // after the first wave
  BbsState after;    // after the last run
  // The first wave in node order, then the second: the killed callers'
  // starts again, then the later callers'.
  std::vector<NodeRun> runs;
};

// The files of the round's BBS as it is written, before any node runs.
BbsState RoundStateBefore(const RoundPlan& plan);

// Runs the round in the folder `folder` of the volume (a name without a dot).
RoundResult RunRound(const SharedVolume& volume, const RoundPlan& plan, const std::string& folder);

// What a start of the door showed its caller, from all it received.
Outcome ShownOutcome(const std::string& received);

}  // namespace reliability
