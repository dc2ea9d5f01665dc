// Links and odd files at the door's own names, through the built door: a
// symbolic link to nowhere outside the BBS tree or to a file there, a
// directory or a FIFO at ACTIVE10.JNT, ACTIVE10.JNL, ACTIVE10.BAK,
// ACTIVE10.LCK, ZUNA_LOG.LCK and ZUNA10.EOF (the name a delivery with
// entries after its Ctrl-Z is kept under, so the BBS of those cases has
// such a delivery), and a caller who types a $10 ID, a $25 ID or an ID in
// no list.
//
// What must hold: nothing is ever made outside the BBS tree; a link the
// door meets is removed and reported, never followed, and the redemption
// goes on as if the name had been free; a directory or a FIFO stays where
// it is and refuses only what needs that name: the list whose name it is
// (the problem line for an ID of that list, nothing spent), or, at the
// log's lock, every redemption, since none may go unlogged; a kept
// delivery takes the next free name. Every run ends with exit code 0 and
// keeps the invariants of any run (CheckFiles).
//
// MORVEN_RELIABILITY_SWEEP=full has the $25 list's names too.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crash_runs.h"
#include "figures.h"
#include "sweep_runs.h"
#include "support/scratch_dir.h"

namespace {

using namespace reliability;

enum class Odd { Link, LinkToFile, Directory, Fifo };

const char* OddName(Odd odd) {
  switch (odd) {
    case Odd::Link: return "a link to nowhere outside the BBS";
    case Odd::LinkToFile: return "a link to a file outside the BBS";
    case Odd::Directory: return "a directory";
    case Odd::Fifo: return "a FIFO";
  }
  return "?";
}

// What the name serves, and so what an odd file there may refuse.
enum class Serves { List, Log, KeptDelivery };

struct Name {
  const char* name;
  Serves serves;
  IdKind kind;  // of the list or the delivery
};

constexpr Name kNames[] = {
    {"ACTIVE10.JNT", Serves::List, IdKind::Ten}, {"ACTIVE10.JNL", Serves::List, IdKind::Ten},
    {"ACTIVE10.BAK", Serves::List, IdKind::Ten}, {"ACTIVE10.LCK", Serves::List, IdKind::Ten},
    {"ZUNA_LOG.LCK", Serves::Log, IdKind::Ten},  {"ZUNA10.EOF", Serves::KeptDelivery, IdKind::Ten},
};
constexpr Name kNames25[] = {
    {"ACTIVE25.JNT", Serves::List, IdKind::TwentyFive}, {"ACTIVE25.JNL", Serves::List, IdKind::TwentyFive},
    {"ACTIVE25.BAK", Serves::List, IdKind::TwentyFive}, {"ACTIVE25.LCK", Serves::List, IdKind::TwentyFive},
    {"ZUNA25.EOF", Serves::KeptDelivery, IdKind::TwentyFive},
};

// An entry after the delivery's Ctrl-Z: no lookup sees it, and the merge
// keeps the file under ZUNAnn.EOF.
constexpr const char* kTail = "\x1a" "3999999\r\n";
// What the file outside a link points to holds.
constexpr const char* kOutsideBytes = "not the door's\r\n";

std::string Two(IdKind kind) { return kind == IdKind::TwentyFive ? "25" : "10"; }

struct Case {
  Name name;
  Odd odd = Odd::Link;
  std::string id;
  IdKind kind = IdKind::Unknown;
};

std::string CaseText(const Case& c) {
  return std::string(OddName(c.odd)) + " at " + c.name.name + ", an ID of " +
         (c.kind == IdKind::Unknown ? std::string("no list") : std::string("the ") + IdKindName(c.kind) + " list") +
         " typed";
}

// The names in a folder.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
  }
  return names;
}

struct CaseResult {
  std::string shown;
  std::vector<std::string> problems;
  Verdict verdict;
  std::string setupProblem;
  bool Holds() const { return problems.empty() && verdict.Holds(); }
};

CaseResult RunCase(const Case& c) {
  CaseResult result;
  TestBbs bbs;
  doortest::ScratchDir outside;
  if (!bbs.made() || !outside.Made()) {
    result.setupProblem = "the BBS could not be written";
    return result;
  }
  const std::string path = bbs.doorDirectory() + "/" + c.name.name;
  const std::string delivered = bbs.doorDirectory() + "/ZUNA" + Two(c.name.kind) + ".TXT";
  const std::string target = outside.Path() + "/" + c.name.name;
  std::string deliveredBytes;
  bool made = ReadWholeFile(delivered, deliveredBytes);
  if (c.name.serves == Serves::KeptDelivery) made = made && WriteWholeFile(delivered, deliveredBytes + kTail);
  switch (c.odd) {
    case Odd::Link: made = made && symlink(target.c_str(), path.c_str()) == 0; break;
    case Odd::LinkToFile:
      made = made && WriteWholeFile(target, kOutsideBytes) && symlink(target.c_str(), path.c_str()) == 0;
      break;
    case Odd::Directory: made = made && mkdir(path.c_str(), 0755) == 0; break;
    case Odd::Fifo: made = made && mkfifo(path.c_str(), 0644) == 0; break;
  }
  if (!made) {
    result.setupProblem = "the odd file could not be made";
    return result;
  }
  const BbsState before = ReadBbsState(bbs);
  const DoorRun run = RunRedemption(bbs, c.id);
  const BbsState after = ReadBbsState(bbs);
  result.shown = OutcomeName(run.outcome);
  auto problem = [&](const std::string& text) { result.problems.push_back(text); };

  Baseline baseline;
  baseline.before = before;
  baseline.usersAfter10 = UpgradedForms(before.users, kLevel10);
  baseline.usersAfter25 = UpgradedForms(before.users, kLevel25);
  result.verdict = CheckFiles(baseline, after, c.id);

  if (!(run.endedInBound && run.exited && run.exitCode == 0)) problem("the run ended with " + run.endText);
  if (run.errors.find(" at .") != std::string::npos) problem("a file error was reported with no place: " + run.errors);
  const bool linked = c.odd == Odd::Link || c.odd == Odd::LinkToFile;
  const std::vector<std::string> outsideNow = EntriesOf(outside.Path());
  const size_t outsideBefore = c.odd == Odd::LinkToFile ? 1 : 0;
  if (outsideNow.size() > outsideBefore) problem("a file was made outside the BBS tree");
  if (c.odd == Odd::LinkToFile) {
    std::string bytes;
    if (!ReadWholeFile(target, bytes) || bytes != kOutsideBytes) problem("the file the link pointed to changed");
  }

  // Refused: the list whose name it is, or at the log's lock every
  // redemption; a link is cleared and refuses nothing.
  const bool refused = !linked && ((c.name.serves == Serves::List && c.kind == c.name.kind) ||
                                   c.name.serves == Serves::Log);
  const Outcome wanted = refused                        ? Outcome::Problem
                         : c.kind == IdKind::Ten        ? Outcome::Granted10
                         : c.kind == IdKind::TwentyFive ? Outcome::Granted25
                                                        : Outcome::Invalid;
  if (run.outcome != wanted) {
    problem(std::string("the caller was shown ") + OutcomeName(run.outcome) + ", not " + OutcomeName(wanted));
  }
  if (run.outcome != Outcome::Granted10 && run.outcome != Outcome::Granted25 && after.users != before.users) {
    problem("USERS.DAT changed without a grant");
  }
  const std::string now = EntryAt(path);
  if (linked) {
    const bool reported = run.errors.find("A symbolic link stood at " + RealPath(bbs.doorDirectory()) + "/" +
                                          c.name.name) != std::string::npos;
    // A redemption from the list meets every one of its names; other runs
    // may never come to the backup's.
    const bool mustMeet = c.kind == c.name.kind || c.name.name != "ACTIVE" + Two(c.name.kind) + ".BAK";
    if (now == "link") {
      if (mustMeet) problem("the link still stands at " + std::string(c.name.name));
    } else if (!reported) {
      problem("the link at " + std::string(c.name.name) + " went without a report: " + run.errors);
    }
    if (reported && now == "link") problem("the link was reported as removed but still stands");
    if (now != "" && now != "file" && now != "link") problem("a " + now + " stands where the link was");
  } else {
    const std::string was = c.odd == Odd::Directory ? "directory" : "FIFO";
    if (now != was) problem("the " + was + " at " + c.name.name + " became " + (now.empty() ? "nothing" : now));
  }
  if (c.name.serves == Serves::KeptDelivery && !refused) {
    // The delivery is merged and kept with its tail, under ZUNAnn.EOF when
    // that name could be cleared and under ZUNAnn.E01 when not.
    const std::string kept = "ZUNA" + Two(c.name.kind) + (linked ? ".EOF" : ".E01");
    const std::string* bytes = after.Door(kept);
    if (bytes == nullptr || *bytes != deliveredBytes + kTail) problem("the delivery is not kept as " + kept);
    if (after.Door("ZUNA" + Two(c.name.kind) + ".TXT") != nullptr) problem("the delivered list is still there");
  }
  return result;
}

TEST(OddOwnNames, ALinkIsRemovedNotFollowedAndAnOddFileRefusesOnlyWhatNeedsItsName) {
  const SweepClock clock;
  std::vector<Name> names(std::begin(kNames), std::end(kNames));
  if (FullSweep()) names.insert(names.end(), std::begin(kNames25), std::end(kNames25));
  std::vector<Case> cases;
  for (const Name& name : names) {
    for (const Odd odd : {Odd::Link, Odd::LinkToFile, Odd::Directory, Odd::Fifo}) {
      cases.push_back({name, odd, ActiveId(ListKind::Ten, 2), IdKind::Ten});
      cases.push_back({name, odd, ActiveId(ListKind::TwentyFive, 3), IdKind::TwentyFive});
      cases.push_back({name, odd, kUnknownId, IdKind::Unknown});
    }
  }
  std::vector<CaseResult> results(cases.size());
  // Every case at once: there are few, and each is one run.
  RunSideBySide(cases.size(), [&](size_t i) { results[i] = RunCase(cases[i]); }, static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const CaseResult& result = results[i];
    if (!result.setupProblem.empty()) {
      ADD_FAILURE() << CaseText(c) << ": " << result.setupProblem;
    } else if (!result.Holds()) {
      std::string text;
      for (const std::string& problem : result.problems) text += "  - " + problem + "\n";
      ADD_FAILURE() << CaseText(c) << " (shown " << result.shown << ") breaks:\n" << text << ProblemLines(result.verdict);
    }
    std::string broken = result.verdict.Holds() ? "" : BrokenNames(result.verdict);
    if (!result.problems.empty()) broken += std::string(broken.empty() ? "" : "; ") + "own names";
    RecordFigures({"oddname", c.name.name, OddName(c.odd), IdKindName(c.kind), result.shown,
                   result.setupProblem.empty() ? (result.Holds() ? "held" : "BROKEN") : "NOT MADE",
                   broken.empty() ? "-" : broken});
  }
  clock.Record("links and odd files at the door's own names", cases.size(), static_cast<long>(cases.size()));
}

}  // namespace
