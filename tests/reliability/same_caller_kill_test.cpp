// The same caller on two nodes, one of them killed: node B (the caller of
// DOOR.SYS, record 1) is started and waits at its ID prompt; node A, the
// same caller, redeems a $25 ID and is killed with SIGKILL at each of its
// file-changing calls from the write of the caller's record to its end;
// then B redeems a $10 ID, and the door is started again with the caller
// typing the $25 ID until it is found INVALID.
//
// B settles any journal that names the record before it upgrades it, so
// what A left is decided by A's own upgrade: once A's upgrade reached the
// record the $25 ID is spent and never goes back to its list, and the
// record after B holds both upgrades, A's first; else the ID goes back,
// the record holds B's upgrade alone, and the $25 ID is granted once
// later. Every other byte of USERS.DAT stays as it was, and the log tells
// each attempt once: A's VALID line, its settling line (SPENT or RETURNED)
// before B's VALID line, and nothing twice.
//
// The same cuts in make test and in the full sweep: there are few of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "crash_runs.h"
#include "expected_upgrade.h"
#include "figures.h"
#include "script_checks.h"
#include "sweep_runs.h"
#include "support/scratch_dir.h"

namespace {

using namespace reliability;

const std::string kIdA = ActiveId(ListKind::TwentyFive, 3);
const std::string kIdB = ActiveId(ListKind::Ten, 2);

// Node B at its ID prompt; false when it did not get there.
bool StartNodeB(doortest::DoorOnLink& nodeB, const TestBbs& bbs) {
  return nodeB.Start(DoorLaunchOn(bbs)) && nodeB.WaitFor(kContinueQuestion, kStepBoundMs) && nodeB.Send("Y") &&
         nodeB.WaitFor(kIdPrompt, kStepBoundMs);
}

struct Recording {
  std::string driveC;
  DoorRun runA;
  std::vector<FileCall> calls;
  long recordWrite = 0;  // A's write of the caller's record
  std::string problem;
};

Recording Record() {
  Recording recording;
  TestBbs bbs;
  doortest::ScratchDir scratch;
  if (!bbs.made() || !scratch.Made()) {
    recording.problem = "the BBS could not be written";
    return recording;
  }
  recording.driveC = bbs.driveC();
  doortest::DoorOnLink nodeB;
  if (!StartNodeB(nodeB, bbs)) {
    recording.problem = "node B never came to its ID prompt: " + nodeB.Received();
    return recording;
  }
  const std::string callsFile = scratch.File("calls");
  recording.runA = RunRedemption(bbs, kIdA, ShimEnvironment(bbs, 0, callsFile, ""));
  nodeB.Send(kIdB + "\r");
  nodeB.Finish();
  recording.calls = ReadFileCalls(callsFile);
  for (const FileCall& call : recording.calls) {
    if (call.call == "write" && call.path == bbs.usersFile()) {
      recording.recordWrite = call.number;
      break;
    }
  }
  if (recording.runA.outcome != Outcome::Granted25) {
    recording.problem = std::string("node A's clean run showed ") + OutcomeName(recording.runA.outcome);
  } else if (recording.recordWrite == 0) {
    recording.problem = "node A never wrote the caller's record";
  }
  return recording;
}

// The lines the log gained: ID and result of each.
std::vector<std::pair<std::string, std::string>> AddedLines(const BbsState& before, const BbsState& after) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string* was = before.Door("ZUNA_LOG.TXT");
  const std::string* now = after.Door("ZUNA_LOG.TXT");
  if (now == nullptr) return lines;
  const size_t from = was == nullptr ? 0 : was->size();
  for (size_t at = from; at < now->size();) {
    const size_t end = now->find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string line = now->substr(at, end - at);
    std::string id = line.size() > 32 ? line.substr(32, 9) : "";
    id.erase(id.find_last_not_of(' ') + 1);
    lines.emplace_back(id, line.size() > 41 ? line.substr(41) : "?");
    at = end + 2;
  }
  return lines;
}

std::string LinesText(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string text;
  for (const auto& [id, result] : lines) text += (text.empty() ? "" : ", ") + id + " " + result;
  return text.empty() ? "none" : text;
}

bool ListHolds(const BbsState& state, const char* name, const std::string& id) {
  const std::string* bytes = state.Door(name);
  return bytes != nullptr && ("\n" + *bytes).find("\n" + id + "\r\n") != std::string::npos;
}

struct CaseResult {
  bool reached = false;        // A's upgrade was on the record when A died
  bool journalLeft = false;    // A left its journal
  std::string settledBy = "-";  // the line that settled A's attempt
  int runs = 0;
  std::vector<std::string> problems;
  std::string setupProblem;
};

CaseResult RunCase(long point) {
  CaseResult result;
  TestBbs bbs;
  if (!bbs.made()) {
    result.setupProblem = "the BBS could not be written";
    return result;
  }
  auto problem = [&](const std::string& text) { result.problems.push_back(text); };
  const BbsState before = ReadBbsState(bbs);
  int year, month, day;
  LocalToday(year, month, day);
  const ValidationLevel level10 = TestBbs::Level(kLevel10);
  const ValidationLevel level25 = TestBbs::Level(kLevel25);
  // The record's forms on the days the runs may see.
  std::vector<std::string> only25, only10, bothAB, bothBA;
  for (int i = 0; i < 2; ++i) {
    const int d = day + i;
    only25.push_back(ExpectedUsers(before.users, level25, year, month, d));
    only10.push_back(ExpectedUsers(before.users, level10, year, month, d));
    for (int j = 0; j < 2; ++j) {
      bothAB.push_back(ExpectedUsers(only25.back(), level10, year, month, day + j));
      bothBA.push_back(ExpectedUsers(only10.back(), level25, year, month, day + j));
    }
  }
  auto among = [](const std::vector<std::string>& forms, const std::string& users) {
    return std::find(forms.begin(), forms.end(), users) != forms.end();
  };

  doortest::DoorOnLink nodeB;
  if (!StartNodeB(nodeB, bbs)) {
    result.setupProblem = "node B never came to its ID prompt";
    return result;
  }
  const DoorRun killed = RunRedemption(bbs, kIdA, ShimEnvironment(bbs, point, "", ""));
  ++result.runs;
  if (killed.signal != SIGKILL) {
    result.setupProblem = "node A was not killed at that call: it ended with " + killed.endText;
    return result;
  }
  const BbsState afterA = ReadBbsState(bbs);
  result.reached = among(only25, afterA.users);
  result.journalLeft = afterA.Door("ACTIVE25.JNL") != nullptr;
  if (!result.reached && afterA.users != before.users) problem("A left USERS.DAT half upgraded");

  nodeB.Send(kIdB + "\r");
  const int endB = nodeB.Finish();
  ++result.runs;
  const BbsState afterB = ReadBbsState(bbs);
  if (endB != 0) problem("node B ended with " + nodeB.Process().EndText());
  if (nodeB.Received().find("Your $10 subscription is active.") == std::string::npos) {
    problem("node B was not granted its $10 ID: " + nodeB.Errors());
  }
  if (!among(result.reached ? bothAB : only10, afterB.users)) {
    problem(std::string("after B, USERS.DAT is not the record upgraded by ") +
            (result.reached ? "A's $25 and then B's $10 ID" : "B's $10 ID alone") + ", every other byte as it was");
  }
  if (result.reached && (ListHolds(afterB, "ACTIVE25.DAT", kIdA) || ListHolds(afterB, "ACTIVE25.BAK", kIdA))) {
    problem("A's $25 ID went back to its list after A's upgrade reached the record");
  }
  if (!result.reached && !ListHolds(afterB, "ACTIVE25.DAT", kIdA)) {
    problem("A's $25 ID, whose upgrade never reached the record, is not back in its list");
  }
  if (ListHolds(afterB, "ACTIVE10.DAT", kIdB)) problem("B's $10 ID is still in its list");
  for (const char* name : {"ACTIVE10.JNL", "ACTIVE10.BAK", "ACTIVE25.JNL", "ACTIVE25.BAK"}) {
    if (afterB.Door(name) != nullptr) problem(std::string(name) + " is left after B's redemption");
  }
  // A's attempt is settled once, before B's grant, by what A's upgrade did.
  const auto lines = AddedLines(before, afterB);
  std::vector<std::pair<std::string, std::string>> wanted = {{kIdA, "VALID    $25"}};
  if (result.journalLeft) {
    result.settledBy = result.reached ? "SPENT    $25" : "RETURNED $25";
    wanted.emplace_back(kIdA, result.settledBy);
  }
  wanted.emplace_back(kIdB, "VALID    $10");
  if (lines != wanted) problem("the log gained " + LinesText(lines) + ", not " + LinesText(wanted));

  // The caller tries the $25 ID again until it is found INVALID: granted
  // once in all.
  int grants = result.reached ? 1 : 0;
  std::vector<RunAfterCut> runs = RunsUntilNoGrant(bbs, kIdA, result.runs);
  for (const RunAfterCut& run : runs) {
    if (!run.endedNormally) problem("a start after B ended with " + run.endText);
    if (run.shown == "$25") ++grants;
  }
  if (runs.empty() || runs.back().shown != "INVALID") problem("the $25 ID was never found INVALID at the end");
  if (grants != 1) problem("the $25 ID was granted " + std::to_string(grants) + " times");
  const BbsState& last = runs.empty() ? afterB : runs.back().after;
  if (!among(result.reached ? bothAB : bothBA, last.users)) problem("at the end USERS.DAT holds neither upgrade order");
  if (ListHolds(last, "ACTIVE25.DAT", kIdA)) problem("the $25 ID still stands in its list at the end");
  const auto allLines = AddedLines(before, last);
  int standing = 0;
  for (const auto& [id, text] : allLines) {
    if (id != kIdA) continue;
    if (text.starts_with("VALID")) ++standing;
    if (text.starts_with("RETURNED")) --standing;
  }
  if (standing != 1) problem("the $25 ID's VALID lines that stand are " + std::to_string(standing) + ", not 1");
  return result;
}

TEST(SameCallerKills, ANodeKilledAfterItsRecordWriteIsSettledByTheOtherNodeOnce) {
  const SweepClock clock;
  const Recording recording = Record();
  ASSERT_EQ(recording.problem, "");
  std::vector<long> points;
  for (long point = recording.recordWrite; point <= static_cast<long>(recording.calls.size()); ++point) {
    points.push_back(point);
  }
  std::vector<CaseResult> results(points.size());
  RunSideBySide(points.size(), [&](size_t i) { results[i] = RunCase(points[i]); });
  long runs = 2;
  bool someReached = false;
  bool someNot = false;
  for (size_t i = 0; i < points.size(); ++i) {
    const CaseResult& result = results[i];
    runs += result.runs;
    someReached = someReached || result.reached;
    someNot = someNot || !result.reached;
    const std::string call = FileCallText(recording.calls[static_cast<size_t>(points[i] - 1)], recording.driveC);
    const std::string where = "node A killed at call " + std::to_string(points[i]) + " (" + call + ")";
    if (!result.setupProblem.empty()) {
      ADD_FAILURE() << where << ": " << result.setupProblem;
    } else if (!result.problems.empty()) {
      std::string text;
      for (const std::string& problem : result.problems) text += "  - " + problem + "\n";
      ADD_FAILURE() << where << (result.reached ? ", its upgrade on the record" : ", its upgrade not on the record")
                    << ":\n" << text;
    }
    RecordFigures({"samecaller", std::to_string(points[i]), call, result.reached ? "yes" : "no",
                   result.journalLeft ? "yes" : "no", result.settledBy,
                   result.setupProblem.empty() ? (result.problems.empty() ? "held" : "BROKEN") : "NOT MADE",
                   std::to_string(result.problems.size()), std::to_string(result.runs)});
  }
  // The kill at the record's write comes before it; every later one after.
  EXPECT_TRUE(someReached && someNot) << "the cuts must fall on both sides of the record's write";
  clock.Record("same caller on two nodes", points.size(), runs);
}

}  // namespace
