// The checks over a round of nodes sharing one tree.
#include "shared_checks.h"

#include <algorithm>
#include <functional>
#include <map>

#include "expected_upgrade.h"

namespace reliability {

namespace {

// Judges one round of callers sharing a single set of door files, by comparing the state before
// and after it. FactsOf comes first: it ties each start to the caller and ID that made it, reads
// what the round added to the log, and then works out which records hold an upgrade. The Check
// functions depend on that upgraded flag, matching it against what callers were shown, where each
// ID now stands and which log lines remain. CheckRound gathers the problems into one Verdict,
// while the other entry points ask narrower questions about who was upgraded.
constexpr const char* kLog = "ZUNA_LOG.TXT";

// The files of one kind of ID.
struct KindFiles {
  // One row ties together what a kind needs: where its IDs may stand (list, backup, delivered),
  // the level its upgrade gives, and the outcome a start shows on a grant.
  IdKind kind;
  const char* list;
  const char* backup;
  const char* delivered;
  char level;
  Outcome grant;
};

constexpr KindFiles kKindFiles[] = {
    {IdKind::Ten, "ACTIVE10.DAT", "ACTIVE10.BAK", "ZUNA10.TXT", kLevel10, Outcome::Granted10},
    {IdKind::TwentyFive, "ACTIVE25.DAT", "ACTIVE25.BAK", "ZUNA25.TXT", kLevel25, Outcome::Granted25},
};

// Returns null for a kind that has no row, such as the ID of no list. Callers must test for that
// before using a level or file name.
const KindFiles* FilesOf(IdKind kind) {
  for (const KindFiles& files : kKindFiles) {
    if (files.kind == kind) return &files;
  }
  return nullptr;
}

// The entries of a list file as the door reads them: a line's first 7
// characters, lines ended by CR, LF or CR LF, nothing after a Ctrl-Z.
std::map<std::string, int> Entries(const BbsState& state, const char* name) {
  std::map<std::string, int> entries;
  const std::string* bytes = state.Door(name);
  if (bytes == nullptr) return entries;
  // When there is no Ctrl-Z, find gives npos and substr keeps the whole file.
  const std::string data = bytes->substr(0, bytes->find('\x1a'));
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) end = data.size();
    // Counts repeats instead of dropping them, so an ID standing twice can be reported. The end >
    // start test skips empty lines, and so also the empty piece between the CR and the LF of a CR
    // LF pair.
    if (end > start) ++entries[data.substr(start, std::min<size_t>(end - start, kEntryLength))];
    start = end + 1;
  }
  return entries;
}

// Gives an empty string when the file is too short to hold the whole record. A truncated record
// therefore compares unequal to its earlier bytes and is reported, with no read past the end.
std::string Record(const std::string& users, size_t record) {
  return users.size() >= (record + 1) * kUserRecordSize ? users.substr(record * kUserRecordSize, kUserRecordSize)
                                                        : std::string();
}

// A record as an upgrade to the level on the given day leaves it: the
// expected upgrade is worked out for the test caller's record, so the
// record is put in that place.
std::string UpgradedOn(const std::string& record, char level, const RunDays& days, int day) {
  // Zero bytes fill the records ahead, so this one lands at kCallerRecord. The substr below then
  // cuts off the same padding and returns just the upgraded record.
  const std::string file = std::string(static_cast<size_t>(kCallerRecord) * kUserRecordSize, '\0') + record;
  return ExpectedUsers(file, TestBbs::Level(level), days.year[day], days.month[day], days.day[day])
      .substr(file.size() - record.size());
}

// A record as successive upgrades to the levels leave it, each on either
// day of the round.
std::vector<std::string> UpgradedForms(const std::string& record, const std::vector<char>& levels,
                                       const RunDays& days) {
  // Starts from the record itself, so an empty list of levels yields the unchanged record. Callers
  // that mean "upgraded" must rule out empty levels first.
  std::vector<std::string> forms = {record};
  for (const char level : levels) {
    std::vector<std::string> next;
    for (const std::string& form : forms) {
      for (int day = 0; day < 2; ++day) {
        std::string upgraded = UpgradedOn(form, level, days, day);
        // Dropping duplicates keeps the set small. Two levels in a round that began and ended on
        // one date give one form; if the date changed between, they give up to four. Day 0 is
        // tried first, so the front form has every upgrade on the first day.
        if (std::find(next.begin(), next.end(), upgraded) == next.end()) next.push_back(std::move(upgraded));
      }
    }
    forms = std::move(next);
  }
  return forms;
}

bool Among(const std::vector<std::string>& forms, const std::string& bytes) {
  return std::find(forms.begin(), forms.end(), bytes) != forms.end();
}

// What became of an ID a caller typed, over the round's starts. Most
// callers type one ID; a caller served on two nodes at once types one on
// each, and each has its facts.
struct CallerFacts {
  int caller = 0;
  std::string id;
  IdKind kind = IdKind::Unknown;
  bool upgraded = false;  // the caller's record holds the upgrade this ID paid for
  // Counts every start matched to this caller and ID, killed or not. CheckLog uses it as the upper
  // limit on attempt lines.
  int starts = 0;
  int killedStarts = 0;
  int refusedStarts = 0;  // not killed, and showed the problem line or no result
  int shownGrant = 0;
  int shownWrongGrant = 0;  // the grant of the other kind
  int shownInvalid = 0;
};

// A text as a failure report shows it: control bytes escaped or as "?",
// cut at `most` characters.
std::string Shown(const std::string& text, size_t most = 200) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      shown += '?';
    } else {
      shown += c;
    }
  }
  // The cut is made after escaping, so the limit applies to the text as printed: a CR counts as
  // two characters.
  return shown.size() > most ? shown.substr(0, most) + "..." : shown;
}

// The end of what a door wrote to standard error: its last report.
std::string LastReport(const std::string& errors) {
  // Keeps the last 400 bytes at most, because the newest report is at the end. The leading "..."
  // added below marks that earlier text was dropped.
  const size_t from = errors.size() > 400 ? errors.size() - 400 : 0;
  std::string text = Shown(errors.substr(from), 600);
  return from > 0 ? "..." + text : text;
}

// The fixed columns of a log line: the name (32), the ID (9), the result.
struct LogLine {
  std::string name;
  std::string id;
  std::string result;
};

std::string Trimmed(std::string text) {
  // For a text of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so everything
  // is erased. That leaves an empty string, as wanted.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// What the round added to ZUNA_LOG.TXT, by the facts its lines are of.
struct LogFacts {
  bool read = false;  // the earlier bytes stand, so what follows them is the round's
  std::vector<std::string> problems;  // the log's own faults: gone, changed, torn lines
  std::vector<std::map<std::string, int>> lines;  // per fact: the lines of each result
  // Per fact: the VALID lines that stand, not undone by a RETURNED line
  // after them (a RETURNED line of an attempt killed before its VALID line
  // was written undoes nothing).
  std::vector<int> standing;
  // Per caller: the facts whose VALID lines stand, in the log's order,
  // which is the order of the upgrades (each is logged under the record's
  // lock, before the record is written).
  std::map<int, std::vector<size_t>> grants;
};

// Splits the bytes added to the log into lines, assigns each to a fact, and replays VALID and
// RETURNED in file order to find which grants stand. The vectors in the result are indexed like
// facts, so the two must be kept in step.
LogFacts ReadLog(const std::vector<CallerFacts>& facts, const RoundResult& result) {
  LogFacts log;
  log.lines.resize(facts.size());
  log.standing.resize(facts.size());
  const std::string* was = result.before.Door(kLog);
  const std::string* now = result.after.Door(kLog);
  // Without an earlier log there is nothing to compare with, so read stays false and no problem is
  // noted. CheckLog then skips its counts.
  if (was == nullptr) return log;
  if (now == nullptr) {
    log.problems.push_back("ZUNA_LOG.TXT is gone");
    return log;
  }
  // compare clamps to the bytes present, so a log that became shorter also differs here. The loop
  // below finds the first changed byte, or the shorter length when one is a prefix of the other.
  if (now->compare(0, was->size(), *was) != 0) {
    const size_t size = std::min(now->size(), was->size());
    size_t at = 0;
    while (at < size && (*now)[at] == (*was)[at]) ++at;
    log.problems.push_back("ZUNA_LOG.TXT lost or changed its earlier lines from byte " + std::to_string(at) +
                           " (now " + std::to_string(now->size()) + " bytes, was " + std::to_string(was->size()) +
                           ")");
    return log;
  }
  log.read = true;
  // The spacing inside these texts is part of the match. CheckLog looks lines up by the same
  // strings, so a change here must be made there too.
  static const char* const kResults[] = {"VALID    $10", "VALID    $25", "INVALID",     "RETURNED $10",
                                         "RETURNED $25", "SPENT    $10", "SPENT    $25"};
  const std::string added = now->substr(was->size());
  for (size_t at = 0; at < added.size();) {
    size_t end = added.find("\r\n", at);
    const std::string line = added.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A last line without CR LF takes the rest of the bytes and ends the loop. It is still parsed,
    // but the npos test further down reports it as torn.
    at = end == std::string::npos ? added.size() : end + 2;
    // The name is in columns 0 to 31, the ID in 32 to 40, and the result from 41 on. A line too
    // short for a column gets an empty part, which avoids a substr past the end.
    const LogLine parts{Trimmed(line.substr(0, 32)), line.size() > 32 ? Trimmed(line.substr(32, 9)) : "",
                        line.size() > 41 ? line.substr(41) : ""};
    // facts.size() stands for "no match". A line belongs to a fact only if both the name and the
    // ID agree, and the blank required at column 31 shows that the name did not run into the ID.
    size_t fact = facts.size();
    for (size_t f = 0; f < facts.size(); ++f) {
      if (line.size() > 41 && line[31] == ' ' && parts.name == CallerName(facts[f].caller) &&
          parts.id == facts[f].id) {
        fact = f;
      }
    }
    bool known = false;
    for (const char* name : kResults) known = known || parts.result == name;
    if (fact == facts.size() || !known || end == std::string::npos) {
      log.problems.push_back("ZUNA_LOG.TXT gained a line that is no whole entry of a caller's ID (overwritten or "
                             "torn): '" + Shown(line) + "'");
      continue;
    }
    ++log.lines[fact][parts.result];
    std::vector<size_t>& grants = log.grants[facts[fact].caller];
    if (parts.result.starts_with("VALID")) {
      ++log.standing[fact];
      grants.push_back(fact);
    }
    // The standing > 0 test also guards the erase: standing[fact] equals the number of times the
    // fact occurs in its caller's grants, so the search below is sure to find one.
    if (parts.result.starts_with("RETURNED") && log.standing[fact] > 0) {
      --log.standing[fact];
      // Undoes the latest VALID line of this fact, leaving other grants in order. base() points
      // one past the element found in reverse, hence the - 1. With grants 0, 1, 0 and fact 0
      // returned, 0, 1 remains.
      grants.erase(std::find(grants.rbegin(), grants.rend(), fact).base() - 1);
    }
  }
  return log;
}

// The orders in which the upgrades of some of the facts may have been
// made: every sequence of distinct facts, the empty one left out.
void Sequences(const std::vector<size_t>& of, std::vector<size_t>& sequence, std::vector<std::vector<size_t>>& all) {
  // Adds each sequence as soon as it is extended, then recurses to lengthen it and pops to try the
  // next fact. For facts 0 and 1 the result is {0}, {0,1}, {1}, {1,0}. The number grows
  // factorially, which suits the few IDs one caller types.
  for (const size_t fact : of) {
    if (std::find(sequence.begin(), sequence.end(), fact) != sequence.end()) continue;
    sequence.push_back(fact);
    all.push_back(sequence);
    Sequences(of, sequence, all);
    sequence.pop_back();
  }
}

std::vector<char> LevelsOf(const std::vector<CallerFacts>& facts, const std::vector<size_t>& sequence) {
  std::vector<char> levels;
  for (const size_t fact : sequence) {
    const KindFiles* files = FilesOf(facts[fact].kind);
    // One ID of no known kind empties the whole answer, since no upgrade can be worked out for it.
    // Callers take empty as "this sequence cannot have happened".
    if (files == nullptr) return {};
    levels.push_back(files->level);
  }
  return levels;
}

// "$10 then $25 (IDs 1000004, 2000003)".
std::string UpgradesText(const std::vector<CallerFacts>& facts, const std::vector<size_t>& sequence) {
  if (sequence.empty()) return "none";
  std::string kinds;
  std::string ids;
  for (const size_t fact : sequence) {
    kinds += (kinds.empty() ? "" : " then ") + std::string(IdKindName(facts[fact].kind));
    ids += (ids.empty() ? "" : ", ") + facts[fact].id;
  }
  return kinds + (sequence.size() > 1 ? " (IDs " : " (ID ") + ids + ")";
}

// Judges the record of a caller who typed several IDs: it must be as the
// upgrades that the log keeps leave it, each on top of the one before.
// Marks the facts whose upgrades the record holds.
void JudgeSharedRecord(const std::string& before, const std::string& after, const std::vector<size_t>& mine,
                       const LogFacts& log, const RunDays& days, std::vector<CallerFacts>& facts,
                       const std::function<void(const std::string&)>& problem) {
  const int caller = facts[mine.front()].caller;
  const auto logged = log.grants.find(caller);
  // Stays empty when the log keeps no grant for this caller or could not be read.
  const std::vector<size_t> kept = logged == log.grants.end() ? std::vector<size_t>{} : logged->second;
  std::vector<std::vector<size_t>> sequences;
  std::vector<size_t> sequence;
  Sequences(mine, sequence, sequences);
  // The log's order first; then any order of the grants it keeps, in part.
  auto within = [&](const std::vector<size_t>& s) {
    for (const size_t fact : s) {
      if (std::find(kept.begin(), kept.end(), fact) == kept.end()) return false;
    }
    return true;
  };
  // The search below stops at the first match, and different sequences can give the same bytes,
  // for instance either order of two IDs of one kind. These two partitions therefore decide which
  // facts are credited: the log's exact order first, then sequences made only of kept grants, then
  // the rest.
  std::stable_partition(sequences.begin(), sequences.end(), within);
  std::stable_partition(sequences.begin(), sequences.end(), [&](const std::vector<size_t>& s) { return s == kept; });
  const std::vector<size_t>* found = nullptr;
  for (const std::vector<size_t>& s : sequences) {
    const std::vector<char> levels = LevelsOf(facts, s);
    // The empty test matters because no levels would yield the unchanged record as a form.
    if (!levels.empty() && Among(UpgradedForms(before, levels, days), after)) {
      found = &s;
      break;
    }
  }
  const std::string who = "record " + std::to_string(caller) + " (" + CallerName(caller) + ", on two nodes)";
  if (found == nullptr) {
    std::string text = who + " is neither as it was nor as successive upgrades of its IDs leave it: it differs "
                             "from " + UpgradesText(facts, kept) + " at offsets";
    const std::vector<char> levels = LevelsOf(facts, kept);
    // A record may have several acceptable forms, so the report compares with just one: the log's
    // upgrades all made on the first day, or the earlier record if the log keeps none.
    const std::string expected = levels.empty() ? before : UpgradedForms(before, levels, days).front();
    int shown = 0;
    // At most eight offsets are listed, to keep the message short. They count from the start of
    // the record, not of the file.
    for (size_t i = 0; i < after.size() && i < expected.size() && shown < 8; ++i) {
      if (after[i] != expected[i]) {
        text += " " + std::to_string(i);
        ++shown;
      }
    }
    problem(text);
    return;
  }
  for (const size_t fact : *found) facts[fact].upgraded = true;
  // The bytes fit some order of upgrades, but not the one logged. Example: the log keeps $10 then
  // $25 and the record shows only $25, so the first upgrade was overwritten. An unread log proves
  // nothing and is passed over.
  if (log.read && *found != kept) {
    problem(who + " holds the upgrades " + UpgradesText(facts, *found) + ", not those of the grants the log keeps, " +
            UpgradesText(facts, kept) + ": an upgrade was lost, or written over the record as it was before another");
  }
}

struct RoundFacts {
  std::vector<CallerFacts> facts;
  LogFacts log;
};

// Builds the facts in a fixed order: IDs, then starts, then the log, then the records. A null
// verdict gives the same facts without reporting, which lets the counting functions reuse it.
RoundFacts FactsOf(const RoundPlan& plan, const RoundResult& result, const RunDays& days, Verdict* verdict) {
  RoundFacts round;
  std::vector<CallerFacts>& facts = round.facts;
  auto problem = [&](Breach breach, const std::string& text) {
    if (verdict != nullptr) verdict->problems.push_back({breach, text});
  };
  // Callers are numbered from 1 and the number is also the caller's record in USERS.DAT, so record
  // 0 belongs to nobody and must not change.
  for (int caller = 1; caller <= static_cast<int>(plan.Nodes()); ++caller) {
    for (const std::string& id : plan.IdsOf(caller)) {
      CallerFacts fact;
      fact.caller = caller;
      fact.id = id;
      // The kind is looked up in the state before the round, because a granted ID must be gone
      // from its files afterwards.
      fact.kind = KindOf(result.before, id);
      facts.push_back(fact);
    }
  }
  for (const NodeRun& run : result.runs) {
    auto fact = std::find_if(facts.begin(), facts.end(),
                             [&](const CallerFacts& f) { return f.caller == run.caller && f.id == run.id; });
    // A start whose caller and ID are not in the plan counts toward no fact. CheckStarts still
    // judges how it ended.
    if (fact == facts.end()) continue;
    ++fact->starts;
    if (run.killed) ++fact->killedStarts;
    if (!run.killed && (run.shown == Outcome::Problem || run.shown == Outcome::NoResult)) ++fact->refusedStarts;
    if (run.shown == Outcome::Granted10 || run.shown == Outcome::Granted25) {
      ++fact->shownGrant;
      const KindFiles* files = FilesOf(fact->kind);
      // A grant shown for an ID of no list counts as wrong too, as there is no grant it could
      // match.
      if (files == nullptr || files->grant != run.shown) ++fact->shownWrongGrant;
    }
    if (run.shown == Outcome::Invalid) ++fact->shownInvalid;
  }
  // Must come before the records are judged: JudgeSharedRecord needs the order of the grants that
  // the log keeps.
  round.log = ReadLog(facts, result);

  if (result.after.users.size() != result.before.users.size()) {
    problem(Breach::UserFile, "USERS.DAT is " + std::to_string(result.after.users.size()) + " bytes, was " +
                                  std::to_string(result.before.users.size()));
  }
  // Only whole records of the earlier file are compared. A change in length is reported once
  // above, and a record that was cut off reads as empty below.
  const size_t records = result.before.users.size() / kUserRecordSize;
  for (size_t r = 0; r < records; ++r) {
    const std::string before = Record(result.before.users, r);
    const std::string after = Record(result.after.users, r);
    std::vector<size_t> mine;
    for (size_t f = 0; f < facts.size(); ++f) {
      if (facts[f].caller == static_cast<int>(r)) mine.push_back(f);
    }
    if (mine.empty()) {
      if (after != before) problem(Breach::UserFile, "record " + std::to_string(r) + ", no caller's, changed");
      continue;
    }
    // An unchanged record leaves upgraded false. Whether that is right is for the later checks,
    // which compare it with the grants shown and logged.
    if (after == before) continue;
    // With several IDs the record may hold one upgrade or a stack of them, so a single expected
    // form is not enough.
    if (mine.size() > 1) {
      JudgeSharedRecord(before, after, mine, round.log, days, facts,
                        [&](const std::string& text) { problem(Breach::UserFile, text); });
      continue;
    }
    CallerFacts& fact = facts[mine.front()];
    const KindFiles* files = FilesOf(fact.kind);
    // One level gives one form, or two if the date changed during the round. A record upgraded in
    // part, or twice with a different result, matches neither and goes on to the report.
    if (files != nullptr && Among(UpgradedForms(before, {files->level}, days), after)) {
      fact.upgraded = true;
      continue;
    }
    std::string text = "record " + std::to_string(r) + " (" + CallerName(fact.caller) + ", " + IdKindName(fact.kind) +
                       " ID " + fact.id + ") is neither as it was nor wholly upgraded once: it differs at offsets";
    int shown = 0;
    const std::string expected = files != nullptr ? UpgradedForms(before, {files->level}, days)[0] : before;
    for (size_t i = 0; i < after.size() && i < expected.size() && shown < 8; ++i) {
      if (after[i] != expected[i]) {
        text += " " + std::to_string(i);
        ++shown;
      }
    }
    problem(Breach::UserFile, text);
  }
  return round;
}

void CheckStarts(const RoundResult& result, Verdict& verdict) {
  for (const NodeRun& run : result.runs) {
    // A killed start has no ending of its own to judge. What it left behind is judged through the
    // files and the log.
    if (run.killed) continue;
    const std::string which = std::string(run.again ? "the start again" : "the start") + " of " +
                              CallerName(run.caller) + " on machine " + std::to_string(run.machine + 1);
    // At most one problem is given per start: a bad ending hides the outcome check, since a start
    // that overran or failed explains a missing result.
    if (!run.endedInBound || run.exitCode != 0) {
      verdict.problems.push_back({Breach::Ending, which + " ended with " + run.endText + ": " + LastReport(run.errors)});
    } else if (run.shown == Outcome::NoResult || run.shown == Outcome::Problem) {
      verdict.problems.push_back({Breach::Ending, which + " showed " + OutcomeName(run.shown) + ": " +
                                                      LastReport(run.errors)});
    }
  }
}

void CheckCallers(const std::vector<CallerFacts>& facts, Verdict& verdict) {
  for (const CallerFacts& fact : facts) {
    const KindFiles* files = FilesOf(fact.kind);
    const std::string who = CallerName(fact.caller) + " (ID " + fact.id + ")";
    // A grant may be shown only once the upgrade is in the record. This holds even if a start was
    // killed later.
    if (fact.shownGrant > 0 && !fact.upgraded) {
      verdict.problems.push_back({Breach::UserFile, who + " was shown the grant, but the record lacks the upgrade"});
    }
    // A killed start may have written the upgrade before it could show anything, so a single kill
    // excuses the missing message. Without one, some start must have shown the grant.
    if (fact.upgraded && fact.shownGrant == 0 && fact.killedStarts == 0) {
      verdict.problems.push_back(
          {Breach::UserFile, who + " holds the upgrade, but no start showed it or was killed" +
                                 (fact.refusedStarts > 0 ? std::string(": a start that was refused spent it") : "")});
    }
    if (fact.shownGrant > 1) {
      verdict.problems.push_back(
          {Breach::IdRedeemableAgain, who + " was shown the grant " + std::to_string(fact.shownGrant) + " times"});
    }
    if (fact.shownWrongGrant > 0) {
      verdict.problems.push_back({Breach::IdMadeUp, who + " was shown the grant of " +
                                                        (files == nullptr ? "an ID of no list" : "the other kind")});
    }
  }
}

// Follows every ID through its list, backup and delivered file. The balance is that a granted ID
// went to one caller and stands nowhere, while an ungranted one stands in exactly one place.
void CheckIds(const std::vector<CallerFacts>& facts, const RoundResult& result, Verdict& verdict) {
  for (const KindFiles& files : kKindFiles) {
    std::map<std::string, int> before = Entries(result.before, files.list);
    // Delivered IDs from before the round count as existing, so finding them back in the list is
    // not taken for an invented entry.
    for (const auto& [id, times] : Entries(result.before, files.delivered)) before[id] += times;
    const std::map<std::string, int> inList = Entries(result.after, files.list);
    const std::map<std::string, int> inBackup = Entries(result.after, files.backup);
    const std::map<std::string, int> inDelivered = Entries(result.after, files.delivered);
    // Sums the copies over the three files, while the separate maps are kept for the message. An
    // ID once in the list and once in the backup has 2 places.
    std::map<std::string, int> places = inList;
    for (const auto* counts : {&inBackup, &inDelivered}) {
      for (const auto& [id, times] : *counts) places[id] += times;
    }
    auto where = [&](const std::string& id) {
      auto times = [&](const std::map<std::string, int>& counts) {
        const auto found = counts.find(id);
        return std::to_string(found == counts.end() ? 0 : found->second);
      };
      return std::string(" (") + files.list + " " + times(inList) + ", " + files.backup + " " + times(inBackup) + ", " +
             files.delivered + " " + times(inDelivered) + ")";
    };
    for (const auto& [id, times] : places) {
      // Also catches torn or mixed entries, because a damaged line gives seven characters that
      // match no earlier ID.
      if (before.count(id) == 0) {
        verdict.problems.push_back({Breach::IdMadeUp, "the entry '" + Shown(id) + "' in " + files.list +
                                                          " or beside it was never there"});
      }
    }
    for (const auto& [id, unused] : before) {
      std::vector<int> grantedTo;
      std::vector<int> refused;
      for (const CallerFacts& fact : facts) {
        if (fact.id != id) continue;
        if (fact.upgraded) grantedTo.push_back(fact.caller);
        if (fact.shownInvalid > 0) refused.push_back(fact.caller);
      }
      // count is asked first so that looking up a missing ID does not insert an entry into places.
      const int standing = places.count(id) ? places[id] : 0;
      auto callers = [](const std::vector<int>& numbers) {
        std::string text;
        for (const int n : numbers) text += (text.empty() ? "" : ", ") + CallerName(n);
        return text;
      };
      // The branches exclude each other, so an ID gets at most one of these problems. For example,
      // one grant and 0 places is right, one grant and 1 place is redeemable again, and no grant
      // and 0 places is lost.
      if (grantedTo.size() > 1) {
        verdict.problems.push_back({Breach::IdRedeemableAgain, "the ID " + id + " was granted to " + callers(grantedTo)});
      } else if (grantedTo.size() == 1 && standing > 0) {
        verdict.problems.push_back({Breach::IdRedeemableAgain, "the ID " + id + ", granted to " + callers(grantedTo) +
                                                                   ", still stands in its files" + where(id)});
      } else if (grantedTo.empty() && standing == 0) {
        verdict.problems.push_back({Breach::IdLost, "the ID " + id + " is lost: granted to no caller and in none of " +
                                                        files.list + ", " + files.backup + ", " + files.delivered});
      } else if (grantedTo.empty() && standing > 1) {
        verdict.problems.push_back({Breach::IdTwice, "the ID " + id + " stands more than once" + where(id)});
      }
      // Judged apart from the branches above: the ID may stand correctly in one place and still
      // have been refused. INVALID is acceptable for a listed ID only if some caller was granted
      // it.
      if (grantedTo.empty() && !refused.empty()) {
        verdict.problems.push_back({Breach::IdLost, callers(refused) + " were told INVALID for the ID " + id +
                                                        ", which no caller was granted"});
      }
    }
  }
}

void CheckLog(const std::vector<CallerFacts>& facts, const LogFacts& log, Verdict& verdict) {
  for (const std::string& text : log.problems) verdict.problems.push_back({Breach::Log, text});
  if (!log.read) return;
  for (size_t f = 0; f < facts.size(); ++f) {
    const CallerFacts& fact = facts[f];
    // A copy, because operator[] adds a zero entry for a result that never occurred and the log is
    // const.
    std::map<std::string, int> lines = log.lines[f];
    const int valid = lines["VALID    $10"] + lines["VALID    $25"];
    const int settled = lines["RETURNED $10"] + lines["RETURNED $25"] + lines["SPENT    $10"] + lines["SPENT    $25"];
    const int spent = lines["SPENT    $10"] + lines["SPENT    $25"];
    const std::string who = CallerName(fact.caller) + " (ID " + fact.id + ")";
    // Lines and record must agree exactly. VALID, RETURNED, VALID leaves one standing out of two,
    // which fits one upgrade; a single VALID with no upgrade does not.
    if (log.standing[f] != (fact.upgraded ? 1 : 0)) {
      verdict.problems.push_back({Breach::Log, who + ": " + std::to_string(log.standing[f]) + " VALID lines stand (" +
                                                   std::to_string(valid) + " in all) for " +
                                                   (fact.upgraded ? "one grant" : "no grant")});
    }
    if (spent > 0 && valid == 0) {
      verdict.problems.push_back({Breach::Log, who + ": a SPENT line stands for a VALID line the log lacks"});
    }
    // Each RETURNED or SPENT line settles an attempt that was killed, so there can be no more of
    // them than kills. Fewer is allowed, as a kill may come when there is nothing to settle.
    if (settled > fact.killedStarts) {
      verdict.problems.push_back({Breach::Log, who + ": " + std::to_string(settled) + " RETURNED or SPENT lines for " +
                                                   std::to_string(fact.killedStarts) + " killed starts"});
    }
    // Only too few lines is a problem: a start killed after logging INVALID but before showing it
    // leaves one line more than was shown.
    if (lines["INVALID"] < fact.shownInvalid) {
      verdict.problems.push_back({Breach::Log, who + ": " + std::to_string(lines["INVALID"]) + " INVALID lines for " +
                                                   std::to_string(fact.shownInvalid) + " starts that showed INVALID"});
    }
    // A start logs at most one attempt, VALID or INVALID. RETURNED and SPENT lines are left out,
    // since they concern an earlier attempt.
    if (valid + lines["INVALID"] > fact.starts) {
      verdict.problems.push_back({Breach::Log, who + ": " + std::to_string(valid + lines["INVALID"]) +
                                                   " attempt lines for " + std::to_string(fact.starts) + " starts"});
    }
  }
}

// Files the door may change or make in its directory: the lists, the log,
// and the records it keeps beside a list (a journal, a kept delivery). A
// backup or a delivered list left after the last start is a kill nobody
// settled.
void CheckFiles(const RoundResult& result, Verdict& verdict) {
  // Two passes: the first looks for files that vanished or changed, the second for files that
  // appeared or were left over.
  for (const auto& [name, bytes] : result.before.doorFiles) {
    const bool changeable = name == kLog || name.starts_with("ACTIVE") || name.starts_with("ZUNA");
    if (changeable) continue;
    const std::string* now = result.after.Door(name);
    if (now == nullptr || *now != bytes) {
      verdict.problems.push_back({Breach::OtherFile, name + (now == nullptr ? " is gone" : " changed")});
    }
  }
  if (result.after.renegade != result.before.renegade) {
    verdict.problems.push_back({Breach::OtherFile, "RENEGADE.DAT changed"});
  }
  for (const auto& [name, bytes] : result.after.doorFiles) {
    // Files that were there before are skipped, except ZUNA files and backups. Those are looked at
    // even if they are old, because the last start should have settled them.
    if (result.before.Door(name) != nullptr && !name.starts_with("ZUNA") && !name.ends_with(".BAK")) continue;
    if (name == "ACTIVE10.DAT" || name == "ACTIVE25.DAT" || name == kLog) continue;
    const bool leftover = name.ends_with(".BAK") || name == "ZUNA10.TXT" || name == "ZUNA25.TXT";
    // The size test allows exactly two characters after the E: ZUNA10.E is 8 long, so a kept
    // delivery has a name of 10.
    const bool kept = name == "ACTIVE10.JNL" || name == "ACTIVE25.JNL" ||
                      ((name.starts_with("ZUNA10.E") || name.starts_with("ZUNA25.E")) && name.size() == 10);
    if (leftover) {
      verdict.problems.push_back({Breach::Recovery, name + " (" + std::to_string(bytes.size()) +
                                                        " bytes) is left after the last start"});
    } else if (!kept) {
      verdict.problems.push_back({Breach::OtherFile, "a stray " + name + " (" + std::to_string(bytes.size()) +
                                                         " bytes) appeared"});
    }
  }
}

}  // namespace

Verdict CheckRound(const RoundPlan& plan, const RoundResult& result, const RunDays& days) {
  Verdict verdict;
  // Has to run first, since it fills in the upgraded flags and the log facts that the checks below
  // read.
  const RoundFacts round = FactsOf(plan, result, days, &verdict);
  CheckStarts(result, verdict);
  CheckCallers(round.facts, verdict);
  CheckIds(round.facts, result, verdict);
  CheckLog(round.facts, round.log, verdict);
  CheckFiles(result, verdict);
  for (const CallerFacts& fact : round.facts) verdict.granted = verdict.granted || fact.upgraded;
  return verdict;
}

// Tells whether the caller's record in the given state holds an upgrade that includes this ID. It
// goes by the record's bytes alone and needs neither the log nor the starts, so it can be asked of
// any state, not just the final one.
bool UpgradedIn(const RoundPlan& plan, const BbsState& before, const BbsState& state, int caller,
                const std::string& id, const RunDays& days) {
  const std::string was = Record(before.users, static_cast<size_t>(caller));
  const std::string now = Record(state.users, static_cast<size_t>(caller));
  std::vector<CallerFacts> facts;
  std::vector<size_t> mine;
  for (const std::string& typed : plan.IdsOf(caller)) {
    mine.push_back(facts.size());
    facts.push_back({caller, typed, KindOf(before, typed)});
  }
  std::vector<std::vector<size_t>> sequences;
  std::vector<size_t> sequence;
  Sequences(mine, sequence, sequences);
  for (const std::vector<size_t>& s : sequences) {
    const std::vector<char> levels = LevelsOf(facts, s);
    // Only sequences containing the ID count. For a caller with two IDs, a record matching just
    // the other one's upgrade gives false.
    const bool holdsId = std::any_of(s.begin(), s.end(), [&](size_t f) { return facts[f].id == id; });
    if (holdsId && !levels.empty() && Among(UpgradedForms(was, levels, days), now)) return true;
  }
  return false;
}

// Counts callers, not grants: one whose two IDs both led to an upgrade adds 1 here, while GrantsOf
// gives 2 for the same caller.
int GrantedCallers(const RoundPlan& plan, const RoundResult& result, const RunDays& days) {
  std::vector<int> granted;
  for (const CallerFacts& fact : FactsOf(plan, result, days, nullptr).facts) {
    if (fact.upgraded && std::find(granted.begin(), granted.end(), fact.caller) == granted.end()) {
      granted.push_back(fact.caller);
    }
  }
  return static_cast<int>(granted.size());
}

// The conditional takes the whole && expression, so a fact adds 1 only if it is this caller's and
// was upgraded. A caller outside the plan gets 0.
int GrantsOf(const RoundPlan& plan, const RoundResult& result, const RunDays& days, int caller) {
  int grants = 0;
  for (const CallerFacts& fact : FactsOf(plan, result, days, nullptr).facts) {
    grants += fact.caller == caller && fact.upgraded ? 1 : 0;
  }
  return grants;
}

}  // namespace reliability
