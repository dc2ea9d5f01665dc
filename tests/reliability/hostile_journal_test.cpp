// Journals that do not prove themselves, through the built door: a sound
// journal of each stage (journal_stages.h) with a byte flipped, cut short,
// one byte too long, the other kind's journal under this kind's name, a
// FIFO or a directory in its place, and a symbolic link to a sound journal
// outside the BBS tree or to nowhere.
//
// A damaged journal is never acted on: the list, its backup, its delivered
// list, the journal's bytes and USERS.DAT stay as they were; the sysop is
// told the journal's Linux path; an ID that may stand in the refused list
// gets the problem line with nothing spent; an ID in no list is answered
// INVALID and the other kind's ID is granted. A link at the journal's name
// is removed and reported, never followed: its target stays as it was and
// nothing is made where it points. Every run ends with exit code 0, and
// no file error is reported without its place.
//
// make test flips the bytes of the stage area, the operation and kind
// bytes and a spread of the others, and makes every other damage, of one
// journal of each of the five stages; MORVEN_RELIABILITY_SWEEP=full flips
// every byte of those, cuts at many more lengths, and makes every damage
// but the flips of every journal state, merges through the backup too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <set>

#include "crash_runs.h"
#include "figures.h"
#include "journal_stages.h"
#include "sweep_runs.h"
#include "support/scratch_dir.h"

namespace {

using namespace reliability;

enum class DamageKind { Flip, Cut, Longer, OtherKind, Fifo, Directory, LinkToJournal, LinkToNowhere };

const char* DamageName(DamageKind kind) {
  switch (kind) {
    case DamageKind::Flip: return "a byte flipped";
    case DamageKind::Cut: return "cut short";
    case DamageKind::Longer: return "one byte too long";
    case DamageKind::OtherKind: return "the $25 list's journal";
    case DamageKind::Fifo: return "a FIFO";
    case DamageKind::Directory: return "a directory";
    case DamageKind::LinkToJournal: return "a link to a sound journal outside";
    case DamageKind::LinkToNowhere: return "a link to nowhere outside";
  }
  return "?";
}

bool IsLink(DamageKind kind) { return kind == DamageKind::LinkToJournal || kind == DamageKind::LinkToNowhere; }

// The ID the caller types.
enum class Typed { RefusedList, OtherList, NoList };

const char* TypedName(Typed typed) {
  switch (typed) {
    case Typed::RefusedList: return "the journal's own list";
    case Typed::OtherList: return "the $25 list";
    case Typed::NoList: return "no list";
  }
  return "?";
}

struct Case {
  const StageState* source = nullptr;
  DamageKind damage = DamageKind::Flip;
  size_t at = 0;  // the byte flipped, or the length cut to
  Typed typed = Typed::RefusedList;
};

std::string CaseText(const Case& c) {
  std::string text = std::string(DamageName(c.damage));
  if (c.damage == DamageKind::Flip) text += " (byte " + std::to_string(c.at) + ")";
  if (c.damage == DamageKind::Cut) text += " (to " + std::to_string(c.at) + " bytes)";
  return "the journal '" + c.source->name + "' " + text + ", an ID of " + TypedName(c.typed) + " typed";
}

std::string IdOf(const Case& c) {
  switch (c.typed) {
    case Typed::RefusedList: return c.source->id;
    case Typed::OtherList: return ActiveId(ListKind::TwentyFive, 1);
    case Typed::NoList: break;
  }
  return kUnknownId;
}

// True when the folder holds nothing but the names given.
bool FolderIsEmptyBut(const std::string& folder, const std::set<std::string>& names) {
  std::vector<std::string> found;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && names.count(name) == 0) found.push_back(name);
    }
    closedir(listing);
  }
  return found.empty();
}

struct CaseResult {
  std::string shown;  // what the caller was shown
  std::vector<std::string> problems;
  std::string setupProblem;
  Verdict verdict;  // the invariants of one run
  std::string Broken() const {
    std::string names = verdict.Holds() ? "" : BrokenNames(verdict);
    if (!problems.empty()) names += std::string(names.empty() ? "" : "; ") + "hostile journal";
    return names.empty() ? "-" : names;
  }
  bool Holds() const { return problems.empty() && verdict.Holds(); }
};

// Puts the damage in place of the journal; false when it could not be made.
bool Damage(const Case& c, const std::string& journal, const std::string& outside, const StageState& otherKind) {
  const std::string& sound = c.source->journal;
  switch (c.damage) {
    case DamageKind::Flip: {
      std::string bytes = sound;
      bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0xFF);
      return WriteWholeFile(journal, bytes);
    }
    case DamageKind::Cut: return WriteWholeFile(journal, sound.substr(0, c.at));
    case DamageKind::Longer: return WriteWholeFile(journal, sound + std::string(1, '\0'));
    case DamageKind::OtherKind: return WriteWholeFile(journal, otherKind.journal);
    case DamageKind::Fifo: return unlink(journal.c_str()) == 0 && mkfifo(journal.c_str(), 0644) == 0;
    case DamageKind::Directory: return unlink(journal.c_str()) == 0 && mkdir(journal.c_str(), 0755) == 0;
    case DamageKind::LinkToJournal:
      return WriteWholeFile(outside + "/" + JournalName(ListKind::Ten), sound) && unlink(journal.c_str()) == 0 &&
             symlink((outside + "/" + JournalName(ListKind::Ten)).c_str(), journal.c_str()) == 0;
    case DamageKind::LinkToNowhere:
      return unlink(journal.c_str()) == 0 &&
             symlink((outside + "/" + JournalName(ListKind::Ten)).c_str(), journal.c_str()) == 0;
  }
  return false;
}

CaseResult RunCase(const Case& c, const StageState& otherKind) {
  CaseResult result;
  TestBbs bbs;
  doortest::ScratchDir outside;
  if (!bbs.made() || !outside.Made() || !WriteDiskPicture(c.source->picture, bbs)) {
    result.setupProblem = "the BBS could not be written";
    return result;
  }
  const std::string journal = bbs.doorDirectory() + "/" + JournalName(ListKind::Ten);
  const std::string shownJournal = RealPath(journal);
  if (!Damage(c, journal, outside.Path(), otherKind)) {
    result.setupProblem = "the damage could not be made";
    return result;
  }
  const BbsState before = ReadBbsState(bbs);
  const std::string id = IdOf(c);
  const DoorRun run = RunRedemption(bbs, id);
  const BbsState after = ReadBbsState(bbs);
  result.shown = OutcomeName(run.outcome);
  auto problem = [&](const std::string& text) { result.problems.push_back(text); };

  const bool linkedAway = IsLink(c.damage);
  // With the link gone the list has no journal beside it, and the door
  // serves it as it stands: an ID that the list itself holds, with no
  // backup beside it, is then rightly granted. An ID that the backup alone
  // holds never is.
  const std::string* list = before.Door("ACTIVE10.DAT");
  const bool servedAsItStands = linkedAway && c.typed == Typed::RefusedList && before.Door("ACTIVE10.BAK") == nullptr &&
                                list != nullptr && ("\n" + *list).find("\n" + id + "\r\n") != std::string::npos;

  // The invariants of any one run, with only the grants named allowed.
  Baseline baseline;
  baseline.before = before;
  baseline.usersAfter25 = UpgradedForms(before.users, kLevel25);
  if (servedAsItStands) baseline.usersAfter10 = UpgradedForms(before.users, kLevel10);
  result.verdict = CheckFiles(baseline, after, id);

  if (!(run.endedInBound && run.exited && run.exitCode == 0)) problem("the run ended with " + run.endText);
  if (run.errors.find(" at .") != std::string::npos) problem("a file error was reported with no place: " + run.errors);
  const Outcome wanted = c.typed == Typed::OtherList ? Outcome::Granted25
                         : c.typed == Typed::NoList  ? Outcome::Invalid
                         : servedAsItStands          ? Outcome::Granted10
                                                     : Outcome::Problem;
  // Without the link the list is no longer refused: an ID that only its
  // backup holds may be answered INVALID, nothing spent.
  const bool alsoRight = linkedAway && c.typed == Typed::RefusedList && !servedAsItStands &&
                         run.outcome == Outcome::Invalid;
  if (run.outcome != wanted && !alsoRight) {
    problem(std::string("the caller was shown ") + OutcomeName(run.outcome) + ", not " + OutcomeName(wanted));
  }
  const bool granted = run.outcome == Outcome::Granted10 || run.outcome == Outcome::Granted25;
  if (!granted && after.users != before.users) problem("USERS.DAT changed");
  const std::string log = after.Door("ZUNA_LOG.TXT") != nullptr ? *after.Door("ZUNA_LOG.TXT") : "";
  const size_t logFrom = before.Door("ZUNA_LOG.TXT") != nullptr ? before.Door("ZUNA_LOG.TXT")->size() : 0;
  if (log.size() > logFrom && (log.find("RETURNED", logFrom) != std::string::npos ||
                               log.find("SPENT", logFrom) != std::string::npos)) {
    problem("the log settled the journal's attempt: " + log.substr(logFrom));
  }
  const std::string standing = EntryAt(journal);
  if (linkedAway) {
    if (standing != "") problem("a " + standing + " stands at " + JournalName(ListKind::Ten) + " after the run");
    if (run.errors.find("A symbolic link stood at " + shownJournal) == std::string::npos) {
      problem("the link's removal was not reported: " + run.errors);
    }
    const std::string target = outside.Path() + "/" + JournalName(ListKind::Ten);
    if (c.damage == DamageKind::LinkToJournal) {
      std::string bytes;
      if (!ReadWholeFile(target, bytes) || bytes != c.source->journal) problem("the link's target changed");
      if (!FolderIsEmptyBut(outside.Path(), {JournalName(ListKind::Ten)})) problem("a file was made outside the BBS");
    } else if (!FolderIsEmptyBut(outside.Path(), {})) {
      problem("a file was made where the link pointed, outside the BBS");
    }
    return result;
  }
  // A damaged journal: nothing of the $10 list was acted on.
  for (const char* name : {"ACTIVE10.DAT", "ACTIVE10.BAK", "ZUNA10.TXT"}) {
    const std::string* was = before.Door(name);
    const std::string* now = after.Door(name);
    if ((was == nullptr) != (now == nullptr) || (was != nullptr && *was != *now)) {
      problem(std::string(name) + (now == nullptr ? " is gone" : was == nullptr ? " was made" : " changed"));
    }
  }
  const std::string wasThere =
      c.damage == DamageKind::Fifo ? "FIFO" : c.damage == DamageKind::Directory ? "directory" : "file";
  if (standing != wasThere) problem("the journal's " + wasThere + " became " + (standing.empty() ? "nothing" : standing));
  const std::string* was = before.Door(JournalName(ListKind::Ten));
  const std::string* now = after.Door(JournalName(ListKind::Ten));
  if (was != nullptr && (now == nullptr || *now != *was)) problem("the journal's bytes changed");
  // The sysop reads where the journal is.
  if (run.errors.find(shownJournal) == std::string::npos) {
    problem("the refusal does not name the journal's path " + shownJournal + ": " + run.errors);
  }
  return result;
}

// The bytes whose flip make test tries: the stage area (stage, padding, log
// mark, seal), the operation and kind bytes, and the first byte of most
// other fields and some within them.
std::vector<size_t> ReducedFlips() {
  std::vector<size_t> at;
  for (size_t i = 9; i <= 21; ++i) at.push_back(i);
  for (size_t i : {0, 8, 22, 23, 24, 67, 85, 4181 + 451, 5748 + 1551, 7315}) at.push_back(i);
  return at;
}

std::vector<size_t> CutLengths() {
  if (!FullSweep()) return {0, 9, 21, 5741, 7318};
  return {0, 1, 7, 8, 9, 10, 12, 16, 19, 20, 21, 22, 24, 31, 67, 85, 511, 512, 1024, 4096, 4181, 5741, 5748, 7314,
          7315, 7318};
}

// A full sweep that breaks shows its first few cases; the figures hold all.
constexpr int kFailuresShown = 40;

TEST(HostileJournals, ADamagedJournalIsNeverActedOnAndRefusesOnlyItsOwnList) {
  const std::string strace = StraceProblem();
  if (!strace.empty()) GTEST_SKIP() << strace;
  const SweepClock clock;
  std::vector<std::pair<ListKind, StagePlan>> which;
  // One journal of each stage; the full sweep has all seven states.
  const std::vector<StagePlan> stages = {StagePlan::MergeDeliveredThere, StagePlan::Taken, StagePlan::UpgradingWritten,
                                         StagePlan::Returning, StagePlan::Spending};
  for (const StagePlan plan : FullSweep() ? std::vector<StagePlan>(std::begin(kAllStagePlans), std::end(kAllStagePlans))
                                          : stages) {
    which.emplace_back(ListKind::Ten, plan);
  }
  which.emplace_back(ListKind::TwentyFive, StagePlan::Taken);
  const std::vector<StageState> states = MakeStageStates(which);
  for (const StageState& state : states) ASSERT_EQ(state.problem, "") << state.name << " (" << state.made << ")";
  const StageState& otherKind = states.back();

  std::vector<Case> cases;
  const std::vector<size_t> reducedFlips = ReducedFlips();
  for (size_t s = 0; s + 1 < states.size(); ++s) {
    const StageState& source = states[s];
    const bool aStage = std::find(stages.begin(), stages.end(), source.plan) != stages.end();
    // Every damage but a flip, with each kind of ID; in make test each kind
    // of ID on two of the journals, the journal's own ID on the others.
    const bool everyId = FullSweep() || source.plan == StagePlan::Taken || source.plan == StagePlan::UpgradingWritten;
    std::vector<Typed> typed = {Typed::RefusedList};
    if (everyId) typed = {Typed::RefusedList, Typed::OtherList, Typed::NoList};
    for (const Typed t : typed) {
      for (const size_t length : CutLengths()) cases.push_back({&source, DamageKind::Cut, length, t});
      for (const DamageKind damage : {DamageKind::Longer, DamageKind::OtherKind, DamageKind::Fifo, DamageKind::Directory,
                                      DamageKind::LinkToJournal, DamageKind::LinkToNowhere}) {
        cases.push_back({&source, damage, 0, t});
      }
    }
    if (!aStage) continue;
    // Flips: the journal's own ID, the most the door could act on; in the
    // full sweep every byte, and the other IDs on the bytes of make test.
    if (FullSweep()) {
      for (size_t i = 0; i < kJournalSize; ++i) cases.push_back({&source, DamageKind::Flip, i, Typed::RefusedList});
      for (const Typed t : {Typed::OtherList, Typed::NoList}) {
        for (const size_t i : reducedFlips) cases.push_back({&source, DamageKind::Flip, i, t});
      }
    } else {
      for (const size_t i : reducedFlips) cases.push_back({&source, DamageKind::Flip, i, Typed::RefusedList});
    }
  }

  std::vector<CaseResult> results(cases.size());
  RunSideBySide(cases.size(), [&](size_t i) { results[i] = RunCase(cases[i], otherKind); },
                FullSweep() ? 160 : 64);
  int failuresShown = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const CaseResult& result = results[i];
    if (!result.setupProblem.empty()) {
      ADD_FAILURE() << CaseText(c) << ": " << result.setupProblem;
    } else if (!result.Holds() && ++failuresShown <= kFailuresShown) {
      std::string text;
      for (const std::string& problem : result.problems) text += "  - " + problem + "\n";
      ADD_FAILURE() << CaseText(c) << " breaks: " << result.Broken() << "\n" << text << ProblemLines(result.verdict);
    }
    RecordFigures({"hostile", c.source->name, DamageName(c.damage),
                   c.damage == DamageKind::Flip || c.damage == DamageKind::Cut ? std::to_string(c.at) : "-",
                   TypedName(c.typed), result.shown,
                   result.setupProblem.empty() ? (result.Holds() ? "held" : "BROKEN") : "NOT MADE", result.Broken()});
  }
  if (failuresShown > kFailuresShown) {
    ADD_FAILURE() << failuresShown - kFailuresShown << " more broken cases are not shown (see the figures)";
  }
  long runs = static_cast<long>(cases.size());
  for (const StageState& state : states) runs += state.runs;
  clock.Record("hostile journals", cases.size(), runs);
}

}  // namespace
