// The judge of the crash tests against small made-up outcomes: what each
// invariant of a recovery catches, and that a sound recovery passes. The
// crash sweeps fail while the door cannot recover; these show that the
// judge itself neither misses a fault nor invents one.
#include <gtest/gtest.h>

#include <set>

#include "crash_runs.h"
#include "invariants.h"

namespace {

using namespace reliability;

// The lines of a list, each with CR LF.
std::string Lines(const std::vector<std::string>& entries) {
  // The last entry ends in CR LF too, so the cases below can append a further line with += and it
  // stands as an entry of its own. No entries give an empty text.
  std::string text;
  for (const std::string& entry : entries) text += entry + "\r\n";
  return text;
}

// Gives the first count IDs of a list, numbered from 0. Leaving one out does not renumber the
// rest: a count of 5 with leaveOut 2 gives IDs 0, 1, 3 and 4. The default of -1 matches no index,
// so nothing is left out.
std::vector<std::string> Ids(ListKind kind, int count, bool delivered, int leaveOut = -1) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    if (i != leaveOut) ids.push_back(delivered ? DeliveredId(kind, i) : ActiveId(kind, i));
  }
  return ids;
}

// Builds a log line in fixed columns: the name fills 32 characters and the ID the next 9, so the
// result starts at offset 41. resize pads with blanks but also cuts, so a longer name or ID would
// lose its end rather than shift the result.
std::string LogLineFor(const std::string& id, const std::string& result) {
  std::string line = kCallerName;
  line.resize(32, ' ');
  std::string column = id;
  column.resize(9, ' ');
  return line + column + result + "\r\n";
}

// Judges states built by hand; no door is run. SetUp makes one untouched state and one sound end
// state, and each test copies one of them, spoils a single thing and compares the breaches found
// with those expected. GoogleTest builds a new fixture for each test, so no change carries over.
class RecoveryCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bbs_.made());
    baseline_ = MakeCrashBaseline(ReadBbsState(bbs_));
    const BbsPlan& plan = bbs_.plan();
    // The sound end of a redemption of the third $10 ID: both deliveries
    // merged, the ID gone from its list, the caller upgraded, one log line.
    granted_ = baseline_.before;
    // The typed ID is left out of the active IDs and the delivered ones follow behind. The plan
    // must hold more than kTyped active $10 IDs, or nothing would be taken out here.
    std::vector<std::string> ten = Ids(ListKind::Ten, plan.active10, false, kTyped);
    for (const std::string& id : Ids(ListKind::Ten, plan.delivered10, true)) ten.push_back(id);
    std::vector<std::string> twentyFive = Ids(ListKind::TwentyFive, plan.active25, false);
    for (const std::string& id : Ids(ListKind::TwentyFive, plan.delivered25, true)) twentyFive.push_back(id);
    // Both lists take in their deliveries although only a $10 ID is redeemed, so both ZUNA files
    // must go as well; otherwise the delivered IDs would stand in two places.
    granted_.doorFiles["ACTIVE10.DAT"] = Lines(ten);
    granted_.doorFiles["ACTIVE25.DAT"] = Lines(twentyFive);
    granted_.doorFiles.erase("ZUNA10.TXT");
    granted_.doorFiles.erase("ZUNA25.TXT");
    granted_.doorFiles["ZUNA_LOG.TXT"] += LogLineFor(id(), "VALID    $10");
    // usersAfter10 holds upgraded forms of the whole USERS.DAT; the first stands for the upgrade
    // throughout these tests.
    granted_.users = baseline_.usersAfter10[0];
  }

  static std::string id() { return ActiveId(ListKind::Ten, kTyped); }

  // Makes up the outcome of a run that ended well with the given result on screen. A case that
  // needs a bad ending changes the returned copy, as hungUp does below.
  static RunAfterCut Run(const BbsState& after, const std::string& shown) {
    RunAfterCut run;
    run.endedNormally = true;
    run.endText = "exit code 0";
    run.shown = shown;
    run.after = after;
    return run;
  }

  // Reduces a verdict to its kinds of breach: the same kind reported twice counts once, and the
  // wording is dropped. Tests compare the whole set, so an unexpected extra breach fails them just
  // as a missing one does.
  static std::set<Breach> BreachesOf(const Verdict& verdict) {
    std::set<Breach> breaches;
    for (const Problem& problem : verdict.problems) breaches.insert(problem.breach);
    return breaches;
  }

  // Counted from 0, so 2 is the third $10 ID.
  static constexpr int kTyped = 2;
  TestBbs bbs_;
  Baseline baseline_;
  BbsState granted_;
};

TEST_F(RecoveryCheck, EachInvariantCatchesItsFaultAndASoundRecoveryPasses) {
  const BbsState& before = baseline_.before;
  // A run after the cut that says INVALID and leaves the files as they are.
  const auto invalid = [](const BbsState& state) { return Run(state, "INVALID"); };

  // The two digits have no CR LF, as if a write had stopped inside a line.
  BbsState fragment = granted_;
  fragment.doorFiles["ACTIVE10.DAT"] += "30";
  // SetUp has already merged this delivered ID, so the list now holds it twice.
  BbsState twice = granted_;
  twice.doorFiles["ACTIVE10.DAT"] += DeliveredId(ListKind::Ten, 0) + "\r\n";
  // The backup is the list from before the redemption. It still holds the typed ID and repeats the
  // other active ones, which is why its case expects three breaches at once.
  BbsState backupLeft = granted_;
  backupLeft.doorFiles["ACTIVE10.BAK"] = before.doorFiles.at("ACTIVE10.DAT");
  BbsState journalLeft = granted_;
  journalLeft.doorFiles["ACTIVE10.JNL"] = "";
  BbsState stray = granted_;
  stray.doorFiles["NOTES.TXT"] = "x";
  // Joins the upgraded file up to 460 bytes into the second record to the old file from there on.
  // The upgrade must change bytes on both sides of that point, or the result would equal one of
  // the two whole files and show no tear.
  BbsState tornUsers = before;
  tornUsers.users = baseline_.usersAfter10[0].substr(0, kUserRecordSize + 460) + before.users.substr(kUserRecordSize + 460);
  BbsState logCut = granted_;
  logCut.doorFiles["ZUNA_LOG.TXT"] = "";
  BbsState noLogLine = granted_;
  noLogLine.doorFiles["ZUNA_LOG.TXT"] = before.doorFiles.at("ZUNA_LOG.TXT");
  BbsState idStillListed = granted_;
  idStillListed.doorFiles["ACTIVE10.DAT"] += id() + "\r\n";
  // ZUNA25.TXT is already gone from granted_, so with the unmerged list the delivered $25 IDs
  // stand nowhere.
  BbsState lostOther = granted_;
  lostOther.doorFiles["ACTIVE25.DAT"] = Lines(Ids(ListKind::TwentyFive, bbs_.plan().active25, false));
  // The typed ID is back in its list and the record is not upgraded, yet the run says INVALID: the
  // caller is refused an ID that was never used.
  BbsState notGranted = granted_;
  notGranted.users = before.users;
  notGranted.doorFiles["ACTIVE10.DAT"] += id() + "\r\n";
  notGranted.doorFiles["ZUNA_LOG.TXT"] = before.doorFiles.at("ZUNA_LOG.TXT") + LogLineFor(id(), "INVALID");
  // The log of a cut after the grant's VALID line and before its upgrade.
  const std::string log = before.doorFiles.at("ZUNA_LOG.TXT");
  const std::string valid = LogLineFor(id(), "VALID    $10");
  const std::string returned = LogLineFor(id(), "RETURNED $10");
  const std::string spent = LogLineFor(id(), "SPENT    $10");
  // Takes the state by value, so the caller's state keeps its own log; text replaces the whole log
  // rather than being added to it.
  const auto withLog = [](BbsState state, const std::string& text) {
    state.doorFiles["ZUNA_LOG.TXT"] = text;
    return state;
  };
  // Only the VALID line is there: the record is still the old one and the ID still listed, so this
  // attempt has to be undone before the ID is granted.
  const BbsState validAtCut = withLog(before, log + valid);
  RunAfterCut hungUp = Run(granted_, "");
  hungUp.endedNormally = false;
  hungUp.endText = "killed at the bound";

  struct Case {
    const char* name;
    BbsState cut;
    std::vector<RunAfterCut> runs;
    std::set<Breach> expected;
  };
  // An empty set marks a sound recovery. For the log cases, count VALID as +1 and RETURNED as -1:
  // VALID, RETURNED, VALID leaves 1 for the one grant, while VALID, VALID leaves 2 and a second
  // RETURNED leaves 0. SPENT fits only where the upgrade was on the record at the cut, as in the
  // last case.
  const std::vector<Case> cases = {
      {"nothing done before the cut, granted after it", before, {Run(granted_, "$10"), invalid(granted_)}, {}},
      {"granted before the cut, INVALID after it", granted_, {invalid(granted_)}, {}},
      {"a redemption record left beside the list", granted_, {invalid(journalLeft)}, {}},
      {"a torn line becomes an entry", granted_, {invalid(fragment)}, {Breach::IdMadeUp}},
      {"a delivered ID merged twice", granted_, {invalid(twice)}, {Breach::IdTwice}},
      {"a backup left after the grant", granted_, {invalid(backupLeft)},
       {Breach::IdRedeemableAgain, Breach::IdTwice, Breach::Recovery}},
      {"a stray file", granted_, {invalid(stray)}, {Breach::Recovery}},
      {"granted before the cut and again after it", granted_, {Run(granted_, "$10")}, {Breach::IdRedeemableAgain}},
      {"found INVALID though never granted", before, {invalid(notGranted)}, {Breach::IdLost}},
      {"a user record half upgraded", tornUsers, {Run(granted_, "$10"), invalid(granted_)}, {Breach::UserFile}},
      {"the log loses its lines", before, {Run(granted_, "$10"), invalid(logCut)}, {Breach::Log}},
      {"a grant after the cut without its log line", before, {Run(noLogLine, "$10"), invalid(noLogLine)},
       {Breach::Log}},
      {"the granted ID still listed", granted_, {invalid(idStillListed)}, {Breach::IdRedeemableAgain}},
      {"another list's delivery lost", granted_, {invalid(lostOther)}, {Breach::IdLost}},
      {"a run after the cut never shows its result", before, {hungUp}, {Breach::Ending, Breach::Recovery}},
      {"a VALID line at the cut undone with its RETURNED line, then granted", validAtCut,
       {Run(withLog(granted_, log + valid + returned + valid), "$10"),
        invalid(withLog(granted_, log + valid + returned + valid))},
       {}},
      {"a VALID line at the cut undone without its RETURNED line", validAtCut,
       {Run(withLog(granted_, log + valid + valid), "$10"), invalid(withLog(granted_, log + valid + valid))},
       {Breach::Log}},
      {"a SPENT line for an upgrade the record did not hold at the cut", validAtCut,
       {Run(withLog(granted_, log + valid + spent + valid), "$10"),
        invalid(withLog(granted_, log + valid + spent + valid))},
       {Breach::Log}},
      {"an undone attempt settled twice in the log", validAtCut,
       {Run(withLog(granted_, log + valid + returned + returned + valid), "$10"),
        invalid(withLog(granted_, log + valid + returned + returned + valid))},
       {Breach::Log}},
      {"a grant kept spent with its SPENT line", withLog(granted_, log + valid),
       {invalid(withLog(granted_, log + valid + spent))}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Verdict verdict = CheckRecovery(baseline_, test.cut, test.runs, id());
    EXPECT_EQ(BreachesOf(verdict), test.expected) << verdict.Text();
  }
}

// A delivery with entries after its Ctrl-Z is kept once merged, under
// ZUNA10.EOF or, while that name is taken, the first free of ZUNA10.E01 to
// .E99: one run and a recovery may leave it. Any other new file is stray.
TEST_F(RecoveryCheck, AKeptDeliveryMayAppearAndStayButNoOtherNewFile) {
  // The refused names sit just outside the rule: number 00, letters for digits, a single digit,
  // and a list number that is neither 10 nor 25.
  const struct {
    const char* name;
    bool allowed;
  } cases[] = {
      {"ZUNA10.EOF", true}, {"ZUNA10.E01", true},  {"ZUNA25.E99", true},  {"ZUNA10.E00", false},
      {"ZUNA10.EXY", false}, {"ZUNA10.E1", false}, {"ZUNA11.EOF", false}, {"NOTES.TXT", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BbsState kept = granted_;
    // The literal is split after \x1a because a hex escape takes in every hex digit that follows,
    // and the 3999999 would become part of it. Every name gets the same content, so only the name
    // decides.
    kept.doorFiles[test.name] = DeliveredId(ListKind::Ten, 0) + "\r\n\x1a" + "3999999\r\n";
    const Verdict one = CheckFiles(baseline_, kept, id());
    EXPECT_EQ(BreachesOf(one), test.allowed ? std::set<Breach>{} : std::set<Breach>{Breach::OtherFile}) << one.Text();
    // The same stray file counts as OtherFile when one state is judged, but as Recovery when it is
    // still there after the runs.
    const Verdict recovered = CheckRecovery(baseline_, baseline_.before, {Run(kept, "$10"), Run(kept, "INVALID")}, id());
    EXPECT_EQ(BreachesOf(recovered), test.allowed ? std::set<Breach>{} : std::set<Breach>{Breach::Recovery})
        << recovered.Text();
  }
}

// A list being rewritten beside its backup: a consume's copy holds only
// IDs of the backup, a merge through the backup's also those of the
// delivered list it adds. An entry of neither is not the rewrite's.
TEST_F(RecoveryCheck, AnUnfinishedListHoldsOnlyIdsOfItsBackupAndOfTheDeliveryMerged) {
  const BbsPlan& plan = bbs_.plan();
  const std::vector<std::string> old = Ids(ListKind::Ten, plan.active10, false);
  std::vector<std::string> merged = old;
  for (const std::string& id : Ids(ListKind::Ten, plan.delivered10, true)) merged.push_back(id);
  // The backup lacks one of the list's IDs, which the unfinished list holds.
  const std::vector<std::string> short_ = Ids(ListKind::Ten, plan.active10, false, 0);
  const struct {
    const char* name;
    std::vector<std::string> backup, list;
    bool deliveredThere;
    std::set<Breach> expected;
  } cases[] = {
      {"a consume's copy, the ID taken", old, Ids(ListKind::Ten, plan.active10, false, kTyped), true, {}},
      {"a merge through the backup, its delivery still there", old, merged, true, {}},
      {"a merge through the backup, its delivery deleted", old, merged, false, {}},
      {"an entry the backup lacks and no delivery brought", short_, old, true, {Breach::IdLost, Breach::IdMadeUp}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BbsState after = baseline_.before;
    after.doorFiles["ACTIVE10.BAK"] = Lines(test.backup);
    after.doorFiles["ACTIVE10.DAT"] = Lines(test.list);
    after.doorFiles["ACTIVE10.JNL"] = "";
    // With the delivery deleted, its IDs stand only in the unfinished list and must still be
    // accepted as merged.
    if (!test.deliveredThere) after.doorFiles.erase("ZUNA10.TXT");
    const Verdict verdict = CheckFiles(baseline_, after, "");
    EXPECT_EQ(BreachesOf(verdict), test.expected) << verdict.Text();
  }
}

TEST_F(RecoveryCheck, AnIdInNoListMustStayInvalidAndChangeNothing) {
  // The end state of a refused ID: deliveries merged, the third $10 ID put back since nobody
  // redeemed it, the record untouched and one INVALID line in the log.
  BbsState merged = granted_;
  merged.users = baseline_.before.users;
  merged.doorFiles["ACTIVE10.DAT"] += id() + "\r\n";
  merged.doorFiles["ZUNA_LOG.TXT"] = baseline_.before.doorFiles.at("ZUNA_LOG.TXT") + LogLineFor(kUnknownId, "INVALID");
  // Differs from the sound state only in the record, and its run shows $10: an upgrade for an ID
  // that no list ever held.
  BbsState upgraded = merged;
  upgraded.users = baseline_.usersAfter10[0];

  EXPECT_TRUE(CheckRecovery(baseline_, baseline_.before, {Run(merged, "INVALID")}, kUnknownId).Holds());
  const Verdict granted = CheckRecovery(baseline_, baseline_.before, {Run(upgraded, "$10")}, kUnknownId);
  EXPECT_EQ(BreachesOf(granted), (std::set<Breach>{Breach::UserFile, Breach::IdMadeUp})) << granted.Text();
}

}  // namespace
