// The checks of a round of nodes sharing one tree, on rounds made up here
// rather than run: a sound one, and the same with one fault a shared tree
// may cause (a lost or torn upgrade, an ID granted and still standing, an
// overwritten log line, ...), each of which must be named by the invariant
// it breaks. On mounts that behave, the sweep never sees these faults, so
// this is where each check is seen to fire.
#include <gtest/gtest.h>

#include <functional>

#include "expected_upgrade.h"
#include "shared_checks.h"

namespace {

using namespace reliability;

std::string LogLine(int caller, const std::string& id, const std::string& result) {
  std::string line = CallerName(caller);
  line.resize(32, ' ');
  std::string column = id;
  column.resize(9, ' ');
  return line + column + result + "\r\n";
}

void Erase(std::string& text, const std::string& part) { text.erase(text.find(part), part.size()); }

// Caller 1 on one machine is granted a $10 ID; caller 2 on the other types
// it too and is told INVALID; caller 3 types an ID of no list.
struct SoundRound {
  RoundPlan plan;
  RoundResult result;
  RunDays days = TodayAsFirstDay();

  SoundRound() {
    const std::string id = ActiveId(ListKind::Ten, 0);
    for (const std::string& typed : {id, id, std::string(kUnknownId)}) {
      NodePlan node;
      node.machine = static_cast<int>(plan.nodes.size() % 2);
      node.id = typed;
      plan.nodes.push_back(node);
    }
    result.before = RoundStateBefore(plan);
    result.after = result.before;
    Erase(result.after.doorFiles["ACTIVE10.DAT"], id + "\r\n");
    result.after.users = ExpectedUsers(result.before.users, TestBbs::Level(kLevel10), days.year[0], days.month[0],
                                       days.day[0]);
    result.after.doorFiles["ZUNA_LOG.TXT"] += LogLine(1, id, "VALID    $10") + LogLine(2, id, "INVALID") +
                                              LogLine(3, kUnknownId, "INVALID");
    const Outcome shown[] = {Outcome::Granted10, Outcome::Invalid, Outcome::Invalid};
    for (int caller = 1; caller <= 3; ++caller) {
      NodeRun run;
      run.caller = caller;
      run.machine = plan.nodes[static_cast<size_t>(caller - 1)].machine;
      run.id = plan.IdOf(caller);
      run.endedInBound = true;
      run.exitCode = 0;
      run.endText = "exit code 0";
      run.shown = shown[caller - 1];
      result.runs.push_back(run);
    }
  }
};

bool Breaks(const Verdict& verdict, Breach breach) {
  for (const Problem& problem : verdict.problems) {
    if (problem.breach == breach) return true;
  }
  return false;
}

TEST(SharedTreeChecks, ASoundRoundHolds) {
  const SoundRound round;
  const Verdict verdict = CheckRound(round.plan, round.result, round.days);
  EXPECT_TRUE(verdict.Holds()) << verdict.Text();
  EXPECT_EQ(GrantedCallers(round.plan, round.result, round.days), 1);
}

TEST(SharedTreeChecks, EachFaultIsNamedByTheInvariantItBreaks) {
  const std::string granted = ActiveId(ListKind::Ten, 0);
  const std::string other = ActiveId(ListKind::Ten, 1);
  struct Case {
    const char* fault;
    std::function<void(SoundRound&)> make;
    Breach breach;
  };
  const Case cases[] = {
      {"a byte of the upgrade missing from the record",
       [](SoundRound& r) { r.result.after.users[kUserRecordSize + 451] = r.result.before.users[kUserRecordSize + 451]; },
       Breach::UserFile},
      {"the upgrade lost: the grant shown, the record as it was",
       [](SoundRound& r) { r.result.after.users = r.result.before.users; }, Breach::UserFile},
      {"another caller's record changed", [](SoundRound& r) { r.result.after.users[2 * kUserRecordSize + 7] ^= 1; },
       Breach::UserFile},
      {"the granted ID still in its list",
       [](SoundRound& r) { r.result.after.doorFiles["ACTIVE10.DAT"] = r.result.before.doorFiles["ACTIVE10.DAT"]; },
       Breach::IdRedeemableAgain},
      {"an ID gone that no caller got",
       [&](SoundRound& r) { Erase(r.result.after.doorFiles["ACTIVE10.DAT"], other + "\r\n"); }, Breach::IdLost},
      {"an ID standing twice", [&](SoundRound& r) { r.result.after.doorFiles["ACTIVE10.DAT"] += other + "\r\n"; },
       Breach::IdTwice},
      {"an entry that was never there", [](SoundRound& r) { r.result.after.doorFiles["ACTIVE25.DAT"] += "2999999\r\n"; },
       Breach::IdMadeUp},
      {"a caller told INVALID for an ID that stands, which no caller got",
       [&](SoundRound& r) {
         r.plan.nodes[2].id = other;
         r.result.runs[2].id = other;
         std::string& log = r.result.after.doorFiles["ZUNA_LOG.TXT"];
         log.replace(log.find(LogLine(3, kUnknownId, "INVALID")), LogLine(3, kUnknownId, "INVALID").size(),
                     LogLine(3, other, "INVALID"));
       },
       Breach::IdLost},
      {"the VALID line overwritten by the next line",
       [&](SoundRound& r) { Erase(r.result.after.doorFiles["ZUNA_LOG.TXT"], LogLine(1, granted, "VALID    $10")); },
       Breach::Log},
      {"a line torn by another written over its end",
       [&](SoundRound& r) {
         std::string& log = r.result.after.doorFiles["ZUNA_LOG.TXT"];
         log.erase(log.find(LogLine(2, granted, "INVALID")) + 20, 30);
       },
       Breach::Log},
      {"an earlier line changed", [](SoundRound& r) { r.result.after.doorFiles["ZUNA_LOG.TXT"][60] = 'X'; },
       Breach::Log},
      {"an INVALID shown without its line",
       [&](SoundRound& r) { Erase(r.result.after.doorFiles["ZUNA_LOG.TXT"], LogLine(3, kUnknownId, "INVALID")); },
       Breach::Log},
      {"a start that ended with a file error's code", [](SoundRound& r) { r.result.runs[1].exitCode = 5; },
       Breach::Ending},
      {"a start that showed the problem line", [](SoundRound& r) { r.result.runs[2].shown = Outcome::Problem; },
       Breach::Ending},
      {"a backup left after the last start",
       [](SoundRound& r) { r.result.after.doorFiles["ACTIVE10.BAK"] = r.result.before.doorFiles["ACTIVE10.DAT"]; },
       Breach::Recovery},
      {"a delivered list left after the last start",
       [](SoundRound& r) { r.result.after.doorFiles["ZUNA10.TXT"] = ""; }, Breach::Recovery},
      {"MORVEN.DAT changed", [](SoundRound& r) { r.result.after.doorFiles["MORVEN.DAT"][3] ^= 1; },
       Breach::OtherFile},
  };
  for (const Case& c : cases) {
    SoundRound round;
    c.make(round);
    const Verdict verdict = CheckRound(round.plan, round.result, round.days);
    EXPECT_TRUE(Breaks(verdict, c.breach)) << c.fault << ": expected a breach of '" << BreachName(c.breach)
                                            << "', found: " << (verdict.Holds() ? "none" : verdict.Text());
  }
}

}  // namespace
