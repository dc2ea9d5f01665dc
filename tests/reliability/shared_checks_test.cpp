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

// Lays out one line as the door's log has it: the name padded to 32 columns, the ID to 9, then the
// result. Caller 2's "INVALID" line so comes to 32 + 9 + 7 + 2 = 50 bytes with its line end. The
// cases below search the log for these exact bytes, so the padding must match the earlier line
// that RoundStateBefore writes.
std::string LogLine(int caller, const std::string& id, const std::string& result) {
  std::string line = CallerName(caller);
  line.resize(32, ' ');
  std::string column = id;
  column.resize(9, ' ');
  return line + column + result + "\r\n";
}

// Takes out the first occurrence only. A part that is not there makes find return npos and erase
// throw std::out_of_range, so a case whose fault could not be made fails loudly instead of
// checking an unchanged round.
void Erase(std::string& text, const std::string& part) { text.erase(text.find(part), part.size()); }

// Caller 1 on one machine is granted a $10 ID; caller 2 on the other types
// it too and is told INVALID; caller 3 types an ID of no list.
struct SoundRound {
  RoundPlan plan;
  RoundResult result;
  RunDays days = TodayAsFirstDay();

  // Builds the plan first, then the files before from it, then the files after as a copy with just
  // the changes one grant makes: one list entry gone, one record upgraded, three log lines added.
  // The runs come last and must tell the same story, since CheckRound compares all of these with
  // each other.
  SoundRound() {
    const std::string id = ActiveId(ListKind::Ten, 0);
    for (const std::string& typed : {id, id, std::string(kUnknownId)}) {
      NodePlan node;
      // The size is read before the node is added, so the machines come out as 0, 1, 0: callers 1
      // and 2, who type the same ID, are on different machines.
      node.machine = static_cast<int>(plan.nodes.size() % 2);
      node.id = typed;
      plan.nodes.push_back(node);
    }
    // The files are derived from the plan just as RunRound derives them, so the lists, records and
    // log start as they would in a real round.
    result.before = RoundStateBefore(plan);
    result.after = result.before;
    Erase(result.after.doorFiles["ACTIVE10.DAT"], id + "\r\n");
    result.after.users = ExpectedUsers(result.before.users, TestBbs::Level(kLevel10), days.year[0], days.month[0],
                                       days.day[0]);
    // One line per start, in an order that a real round could give: the grant stands before the
    // INVALID of the caller who came too late for the same ID.
    result.after.doorFiles["ZUNA_LOG.TXT"] += LogLine(1, id, "VALID    $10") + LogLine(2, id, "INVALID") +
                                              LogLine(3, kUnknownId, "INVALID");
    // Indexed by caller - 1, in step with the nodes of the plan; the third caller's ID is in no
    // list, so INVALID is right without anyone having been granted it.
    const Outcome shown[] = {Outcome::Granted10, Outcome::Invalid, Outcome::Invalid};
    for (int caller = 1; caller <= 3; ++caller) {
      NodeRun run;
      run.caller = caller;
      run.machine = plan.nodes[static_cast<size_t>(caller - 1)].machine;
      run.id = plan.nodes[static_cast<size_t>(caller - 1)].id;
      run.endedInBound = true;
      run.exitCode = 0;
      run.endText = "exit code 0";
      run.shown = shown[caller - 1];
      result.runs.push_back(run);
    }
  }
};

// Looks for the kind of breach among all the problems, as one fault may break several invariants
// at once and the order in which they are reported does not matter.
bool Breaks(const Verdict& verdict, Breach breach) {
  for (const Problem& problem : verdict.problems) {
    if (problem.breach == breach) return true;
  }
  return false;
}

// The ground for the fault cases: only because the untouched round has no breach can a breach in a
// changed round be put down to the change. Three callers with one VALID among them must count as
// one granted caller.
TEST(SharedTreeChecks, ASoundRoundHolds) {
  const SoundRound round;
  const Verdict verdict = CheckRound(round.plan, round.result, round.days);
  EXPECT_TRUE(verdict.Holds()) << verdict.Text();
  EXPECT_EQ(GrantedCallers(round.plan, round.result, round.days), 1);
}

// Each case makes one change to a fresh SoundRound and names the breach it must cause. Further
// breaches are allowed, since a lost record or list entry can contradict more than one part of the
// round.
TEST(SharedTreeChecks, EachFaultIsNamedByTheInvariantItBreaks) {
  // The same ID as SoundRound takes for callers 1 and 2; the next one in the list stands untouched
  // there, which makes it fit for the cases about an ID that nobody was granted.
  const std::string granted = ActiveId(ListKind::Ten, 0);
  const std::string other = ActiveId(ListKind::Ten, 1);
  struct Case {
    const char* fault;
    // A std::function rather than a plain function pointer, because several of the lambdas capture
    // the two IDs above.
    std::function<void(SoundRound&)> make;
    Breach breach;
  };
  // Offsets into USERS.DAT count from record 0, so kUserRecordSize + 451 lies in the record of
  // caller 1, who was granted, and 2 * kUserRecordSize + 7 in that of caller 2, who was not.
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
         // The plan, the run and the log line are all moved to the other ID. Changing only one of
         // them would raise a mismatch between them, and the case would no longer show that the
         // INVALID itself is what is found wrong.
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
         // Caller 2's line is 50 bytes long, so cutting 30 from its byte 20 takes the rest of it
         // with its line end: "CALLER 2" and 12 blanks are left, and caller 3's line runs on
         // directly behind them.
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
    // Made anew for each case, so that no fault is carried over into the next one.
    SoundRound round;
    c.make(round);
    const Verdict verdict = CheckRound(round.plan, round.result, round.days);
    EXPECT_TRUE(Breaks(verdict, c.breach)) << c.fault << ": expected a breach of '" << BreachName(c.breach)
                                            << "', found: " << (verdict.Holds() ? "none" : verdict.Text());
  }
}

// One caller on both machines at once: node 1 (machine 1) types `first`
// and node 2 (machine 2) types `second` for caller 1, whose record is
// upgraded by the one granted first and then by the other on top of it;
// record 2 is no caller's. When `secondFirst`, node 2 had the record first.
// When `killFirst`, node 1 was killed with its upgrade written, node 2
// settled it (SPENT) before its own grant, and caller 1 typed the first ID
// again on the other machine, to be told INVALID.
struct SameCallerRound {
  RoundPlan plan;
  RoundResult result;
  RunDays days = TodayAsFirstDay();
  ListKind firstKind;
  ListKind secondKind;
  std::string first;
  std::string second;

  // Makes the files after from the order in which the two grants took hold, then the log in that
  // same order, then the runs by node. A fault case needs only to change one of these to make them
  // disagree. The kinds decide the list, the upgrade, the log text and the screen of each ID.
  SameCallerRound(ListKind kindOfFirst, ListKind kindOfSecond, bool secondFirst = false, bool killFirst = false)
      : firstKind(kindOfFirst), secondKind(kindOfSecond) {
    first = ActiveId(firstKind, 0);
    // Two IDs of one kind must differ, so the second is then taken from index 1; of different
    // kinds, both can be the first of their own list.
    second = ActiveId(secondKind, firstKind == secondKind ? 1 : 0);
    plan.nodes.resize(2);
    plan.nodes[0].id = first;
    plan.nodes[1].machine = 1;
    plan.nodes[1].id = second;
    // Without this, CallerOf would give node 2 its own number as caller, and the round would have
    // two callers with one grant each.
    plan.nodes[1].caller = 1;
    if (killFirst) plan.nodes[0].kill = NodePlan::Kill::AtRecordSync;
    result.before = RoundStateBefore(plan);
    result.after = result.before;
    // Both IDs leave their lists in each variant, the killed one too, because its upgrade was
    // already written and the ID is therefore spent.
    for (const auto& [id, kind] : {std::pair{first, firstKind}, std::pair{second, secondKind}}) {
      Erase(result.after.doorFiles[kind == ListKind::Ten ? "ACTIVE10.DAT" : "ACTIVE25.DAT"], id + "\r\n");
    }
    // A kill of node 1 presupposes that its upgrade came first, so killFirst overrules
    // secondFirst.
    const bool firstThen = !secondFirst || killFirst;
    const std::string& earlier = firstThen ? first : second;
    const std::string& later = firstThen ? second : first;
    // The inner call is the earlier grant and the outer one builds on its outcome. Swapping them
    // gives another record when the kinds differ, which one of the fault cases relies on.
    result.after.users = Upgraded(Upgraded(result.before.users, KindOf(earlier)), KindOf(later));
    std::string& log = result.after.doorFiles["ZUNA_LOG.TXT"];
    // With a $25 ID killed and a $10 ID after it, the log gains VALID $25, SPENT $25, VALID $10
    // and INVALID for the $25 ID. SPENT directly follows the VALID line it keeps, and the INVALID
    // belongs to the start made again.
    log += LogLine(1, earlier, Valid(earlier));
    if (killFirst) log += LogLine(1, first, firstKind == ListKind::Ten ? "SPENT    $10" : "SPENT    $25");
    log += LogLine(1, later, Valid(later));
    if (killFirst) log += LogLine(1, first, "INVALID");
    // The killed start got no result on its screen, yet its upgrade counts as a grant; the record
    // and the log have to show it.
    AddRun(1, 0, first, killFirst ? Outcome::NoResult : Grant(first), killFirst);
    AddRun(2, 1, second, Grant(second), false);
    // The start made again uses node 1's number but the other machine, as RunRound does for a
    // killed caller, and is marked so that it can be told from the first try.
    if (killFirst) {
      AddRun(1, 1, first, Outcome::Invalid, false);
      result.runs.back().again = true;
    }
  }

  // Comparing with the first ID is enough because the constructor keeps the two distinct; anything
  // else is taken for the second.
  ListKind KindOf(const std::string& id) const { return id == first ? firstKind : secondKind; }
  const char* Valid(const std::string& id) const {
    return KindOf(id) == ListKind::Ten ? "VALID    $10" : "VALID    $25";
  }
  Outcome Grant(const std::string& id) const {
    return KindOf(id) == ListKind::Ten ? Outcome::Granted10 : Outcome::Granted25;
  }
  // Returns a new copy of the file and leaves its argument alone, so upgrades can be stacked by
  // nesting calls, or made from the records before the round to imitate an overwritten one.
  std::string Upgraded(const std::string& users, ListKind kind) const {
    return ExpectedUsers(users, TestBbs::Level(kind == ListKind::Ten ? kLevel10 : kLevel25), days.year[0],
                         days.month[0], days.day[0]);
  }
  // The caller is fixed at 1 whatever the node, which is the point of these rounds. A killed run
  // gets exit code -1 and no end within its bound, so that it cannot pass for one that ended by
  // itself.
  void AddRun(int node, int machine, const std::string& id, Outcome shown, bool killed) {
    NodeRun run;
    run.node = node;
    run.caller = 1;
    run.machine = machine;
    run.id = id;
    run.killed = killed;
    run.endedInBound = !killed;
    run.exitCode = killed ? -1 : 0;
    run.endText = killed ? "signal 9" : "exit code 0";
    run.shown = shown;
    result.runs.push_back(run);
  }
};

// In each round the one caller has two grants, so GrantsOf must say 2 while GrantedCallers says 1.
// That holds for the killed round as well, where only one of the grants was ever shown.
TEST(SharedTreeChecks, OneCallerUpgradedOnBothMachinesInTurnHolds) {
  struct Case {
    const char* round;
    SameCallerRound made;
  };
  const Case cases[] = {
      {"two $10 IDs", SameCallerRound(ListKind::Ten, ListKind::Ten)},
      {"a $10 and a $25 ID, the $10 one first", SameCallerRound(ListKind::Ten, ListKind::TwentyFive)},
      {"a $10 and a $25 ID, the $25 one first", SameCallerRound(ListKind::Ten, ListKind::TwentyFive, true)},
      {"the first killed with its upgrade written, then the second granted",
       SameCallerRound(ListKind::TwentyFive, ListKind::Ten, false, true)},
  };
  for (const Case& c : cases) {
    const Verdict verdict = CheckRound(c.made.plan, c.made.result, c.made.days);
    EXPECT_TRUE(verdict.Holds()) << c.round << ": " << verdict.Text();
    EXPECT_EQ(GrantsOf(c.made.plan, c.made.result, c.made.days, 1), 2) << c.round;
    EXPECT_EQ(GrantedCallers(c.made.plan, c.made.result, c.made.days), 1) << c.round;
  }
}

// Many of these faults break the same invariant, the user file's, in different ways. The breach
// alone would not show which check fired, so each case also gives words that the problem's text
// must contain.
TEST(SharedTreeChecks, EachFaultOfOneCallerOnBothMachinesIsNamed) {
  struct Case {
    const char* fault;
    std::function<SameCallerRound()> make;
    Breach breach;
    const char* saying;  // what the problem's text must say
  };
  // The usual ground: the $10 ID on the first machine, then the $25 ID on the second, with both
  // upgrades in the record and two VALID lines in that order.
  auto tenAnd25 = [] { return SameCallerRound(ListKind::Ten, ListKind::TwentyFive); };
  const Case cases[] = {
      {"the second upgrade written over the record as it was before the first",
       [&] {
         SameCallerRound r = tenAnd25();
         r.result.after.users = r.Upgraded(r.result.before.users, ListKind::TwentyFive);
         return r;
       },
       Breach::UserFile, "not those of the grants the log keeps"},
      {"the same with two $10 IDs, whose upgrades look alike",
       [] {
         // Both upgrades are of one kind, so losing one leaves a record that looks properly
         // upgraded once. Only the two VALID lines in the log tell that it should have been
         // upgraded twice.
         SameCallerRound r(ListKind::Ten, ListKind::Ten);
         r.result.after.users = r.Upgraded(r.result.before.users, ListKind::Ten);
         return r;
       },
       Breach::UserFile, "not those of the grants the log keeps"},
      {"the second upgrade lost: the record as the first left it",
       [&] {
         SameCallerRound r = tenAnd25();
         r.result.after.users = r.Upgraded(r.result.before.users, ListKind::Ten);
         return r;
       },
       Breach::UserFile, "not those of the grants the log keeps"},
      {"the upgrades made in the other order than the log's",
       [&] {
         // Both upgrades are there, but the log still has $10 before $25; the record must follow
         // the log's order and not just hold the right set of upgrades.
         SameCallerRound r = tenAnd25();
         r.result.after.users =
             r.Upgraded(r.Upgraded(r.result.before.users, ListKind::TwentyFive), ListKind::Ten);
         return r;
       },
       Breach::UserFile, "not those of the grants the log keeps"},
      {"the second upgrade built on a page of the record as it was before the first",
       [&] {
         SameCallerRound r = tenAnd25();
         // The record with only the second upgrade supplies the four bytes of the tally, while the
         // rest keeps both upgrades. The mixture matches no sequence of whole upgrades, so another
         // text is expected than for a lost one.
         const std::string once = r.Upgraded(r.result.before.users, ListKind::TwentyFive);
         // The long tally, 1551 bytes into the record, lies on the next page.
         const size_t tally = kUserRecordSize + 1551;
         r.result.after.users.replace(tally, 4, once, tally, 4);
         return r;
       },
       Breach::UserFile, "neither as it was nor as successive upgrades"},
      {"the first machine's ID put back in its list by a rewrite from a list read before",
       [] {
         SameCallerRound r(ListKind::Ten, ListKind::Ten);
         // Starts from the list before the round and takes out only the second ID, as a node would
         // write it that had read the list before the first ID left it.
         r.result.after.doorFiles["ACTIVE10.DAT"] = r.result.before.doorFiles["ACTIVE10.DAT"];
         Erase(r.result.after.doorFiles["ACTIVE10.DAT"], r.second + "\r\n");
         return r;
       },
       Breach::IdRedeemableAgain, "still stands"},
      {"a node refused with the problem line that upgraded the record",
       [&] {
         SameCallerRound r = tenAnd25();
         // The record, the list and the log still carry the second grant; only the screen denies
         // it, which makes it a refusal that spent the ID.
         r.result.runs[1].shown = Outcome::Problem;
         return r;
       },
       Breach::UserFile, "a start that was refused spent it"},
      {"a node refused with the problem line whose ID left its list",
       [&] {
         SameCallerRound r = tenAnd25();
         r.result.runs[1].shown = Outcome::Problem;
         // Here the upgrade and the VALID line are taken away as well, so the refusal is borne out
         // everywhere but in the list, from which the ID is still missing.
         r.result.after.users = r.Upgraded(r.result.before.users, ListKind::Ten);
         Erase(r.result.after.doorFiles["ZUNA_LOG.TXT"], LogLine(1, r.second, "VALID    $25"));
         return r;
       },
       Breach::IdLost, "granted to no caller"},
      {"the VALID line of one of the two grants lost",
       [&] {
         SameCallerRound r = tenAnd25();
         // The record still holds both upgrades, so the one VALID line left is too few for the
         // grants it shows.
         Erase(r.result.after.doorFiles["ZUNA_LOG.TXT"], LogLine(1, r.first, "VALID    $10"));
         return r;
       },
       Breach::Log, "VALID lines stand"},
      {"the record of the second node's number, no caller's, changed",
       [&] {
         SameCallerRound r = tenAnd25();
         // Node 2 serves caller 1, so record 2 belongs to nobody in this round. A check that took
         // node numbers for record numbers would let this change pass as caller 2's.
         r.result.after.users[2 * kUserRecordSize + 451] ^= 1;
         return r;
       },
       Breach::UserFile, "no caller's, changed"},
  };
  for (const Case& c : cases) {
    const SameCallerRound round = c.make();
    const Verdict verdict = CheckRound(round.plan, round.result, round.days);
    bool named = false;
    for (const Problem& problem : verdict.problems) {
      // The breach and the words must come from the same problem; two problems that each match by
      // half do not count.
      named = named || (problem.breach == c.breach && problem.text.find(c.saying) != std::string::npos);
    }
    EXPECT_TRUE(named) << c.fault << ": expected a breach of '" << BreachName(c.breach) << "' saying '" << c.saying
                       << "', found: " << (verdict.Holds() ? "none" : verdict.Text());
  }
}

}  // namespace
