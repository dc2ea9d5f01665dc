// The checks over a round of nodes sharing one tree.
#include "shared_checks.h"

#include <map>

#include "expected_upgrade.h"

namespace reliability {

namespace {

constexpr const char* kLog = "ZUNA_LOG.TXT";

// The files of one kind of ID.
struct KindFiles {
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
  const std::string data = bytes->substr(0, bytes->find('\x1a'));
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) end = data.size();
    if (end > start) ++entries[data.substr(start, std::min<size_t>(end - start, kEntryLength))];
    start = end + 1;
  }
  return entries;
}

std::string Record(const std::string& users, size_t record) {
  return users.size() >= (record + 1) * kUserRecordSize ? users.substr(record * kUserRecordSize, kUserRecordSize)
                                                        : std::string();
}

// A record as an upgrade to the level leaves it, on either day of the
// round: the expected upgrade is worked out for the test caller's record,
// so the record is put in that place.
std::vector<std::string> UpgradedForms(const std::string& record, char level, const RunDays& days) {
  std::string file = std::string(static_cast<size_t>(kCallerRecord) * kUserRecordSize, '\0') + record;
  std::vector<std::string> forms;
  for (int i = 0; i < 2; ++i) {
    forms.push_back(
        ExpectedUsers(file, TestBbs::Level(level), days.year[i], days.month[i], days.day[i]).substr(file.size() -
                                                                                                 record.size()));
  }
  return forms;
}

bool Among(const std::vector<std::string>& forms, const std::string& bytes) {
  for (const std::string& form : forms) {
    if (form == bytes) return true;
  }
  return false;
}

// What became of a caller over the round's starts.
struct CallerFacts {
  int caller = 0;
  std::string id;
  IdKind kind = IdKind::Unknown;
  bool upgraded = false;  // the record holds the upgrade of the ID's kind
  int starts = 0;
  int killedStarts = 0;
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
  return shown.size() > most ? shown.substr(0, most) + "..." : shown;
}

// The end of what a door wrote to standard error: its last report.
std::string LastReport(const std::string& errors) {
  const size_t from = errors.size() > 400 ? errors.size() - 400 : 0;
  std::string text = Shown(errors.substr(from), 600);
  return from > 0 ? "..." + text : text;
}

std::vector<CallerFacts> FactsOf(const RoundPlan& plan, const RoundResult& result, const RunDays& days,
                                 Verdict* verdict) {
  std::vector<CallerFacts> facts(plan.Callers());
  auto problem = [&](Breach breach, const std::string& text) {
    if (verdict != nullptr) verdict->problems.push_back({breach, text});
  };
  if (result.after.users.size() != result.before.users.size()) {
    problem(Breach::UserFile, "USERS.DAT is " + std::to_string(result.after.users.size()) + " bytes, was " +
                                  std::to_string(result.before.users.size()));
  }
  const size_t records = result.before.users.size() / kUserRecordSize;
  for (size_t r = 0; r < records; ++r) {
    const std::string before = Record(result.before.users, r);
    const std::string after = Record(result.after.users, r);
    const bool caller = r >= 1 && r <= plan.Callers();
    if (!caller) {
      if (after != before) problem(Breach::UserFile, "record " + std::to_string(r) + ", no caller's, changed");
      continue;
    }
    CallerFacts& fact = facts[r - 1];
    fact.caller = static_cast<int>(r);
    fact.id = plan.IdOf(fact.caller);
    fact.kind = KindOf(result.before, fact.id);
    if (after == before) continue;
    const KindFiles* files = FilesOf(fact.kind);
    if (files != nullptr && Among(UpgradedForms(before, files->level, days), after)) {
      fact.upgraded = true;
      continue;
    }
    std::string text = "record " + std::to_string(r) + " (" + CallerName(fact.caller) + ", " + IdKindName(fact.kind) +
                       " ID " + fact.id + ") is neither as it was nor wholly upgraded once: it differs at offsets";
    int shown = 0;
    const std::string expected = files != nullptr ? UpgradedForms(before, files->level, days)[0] : before;
    for (size_t i = 0; i < after.size() && i < expected.size() && shown < 8; ++i) {
      if (after[i] != expected[i]) {
        text += " " + std::to_string(i);
        ++shown;
      }
    }
    problem(Breach::UserFile, text);
  }
  for (const NodeRun& run : result.runs) {
    if (run.caller < 1 || run.caller > static_cast<int>(facts.size())) continue;
    CallerFacts& fact = facts[static_cast<size_t>(run.caller - 1)];
    ++fact.starts;
    if (run.killed) ++fact.killedStarts;
    if (run.shown == Outcome::Granted10 || run.shown == Outcome::Granted25) {
      ++fact.shownGrant;
      const KindFiles* files = FilesOf(fact.kind);
      if (files == nullptr || files->grant != run.shown) ++fact.shownWrongGrant;
    }
    if (run.shown == Outcome::Invalid) ++fact.shownInvalid;
  }
  return facts;
}

void CheckStarts(const RoundResult& result, Verdict& verdict) {
  for (const NodeRun& run : result.runs) {
    if (run.killed) continue;
    const std::string which = std::string(run.again ? "the start again" : "the start") + " of " +
                              CallerName(run.caller) + " on machine " + std::to_string(run.machine + 1);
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
    if (fact.shownGrant > 0 && !fact.upgraded) {
      verdict.problems.push_back({Breach::UserFile, who + " was shown the grant, but the record lacks the upgrade"});
    }
    if (fact.upgraded && fact.shownGrant == 0 && fact.killedStarts == 0) {
      verdict.problems.push_back({Breach::UserFile, who + " holds the upgrade, but no start showed it or was killed"});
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

void CheckIds(const std::vector<CallerFacts>& facts, const RoundResult& result, Verdict& verdict) {
  for (const KindFiles& files : kKindFiles) {
    std::map<std::string, int> before = Entries(result.before, files.list);
    for (const auto& [id, times] : Entries(result.before, files.delivered)) before[id] += times;
    const std::map<std::string, int> inList = Entries(result.after, files.list);
    const std::map<std::string, int> inBackup = Entries(result.after, files.backup);
    const std::map<std::string, int> inDelivered = Entries(result.after, files.delivered);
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
      const int standing = places.count(id) ? places[id] : 0;
      auto callers = [](const std::vector<int>& numbers) {
        std::string text;
        for (const int n : numbers) text += (text.empty() ? "" : ", ") + CallerName(n);
        return text;
      };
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
      if (grantedTo.empty() && !refused.empty()) {
        verdict.problems.push_back({Breach::IdLost, callers(refused) + " were told INVALID for the ID " + id +
                                                        ", which no caller was granted"});
      }
    }
  }
}

// The fixed columns of a log line: the name (32), the ID (9), the result.
struct LogLine {
  std::string name;
  std::string id;
  std::string result;
};

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void CheckLog(const std::vector<CallerFacts>& facts, const RoundResult& result, Verdict& verdict) {
  const std::string* was = result.before.Door(kLog);
  const std::string* now = result.after.Door(kLog);
  if (was == nullptr) return;
  if (now == nullptr) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT is gone"});
    return;
  }
  if (now->compare(0, was->size(), *was) != 0) {
    const size_t size = std::min(now->size(), was->size());
    size_t at = 0;
    while (at < size && (*now)[at] == (*was)[at]) ++at;
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT lost or changed its earlier lines from byte " +
                                                 std::to_string(at) + " (now " + std::to_string(now->size()) +
                                                 " bytes, was " + std::to_string(was->size()) + ")"});
    return;
  }
  static const char* const kResults[] = {"VALID    $10", "VALID    $25", "INVALID",     "RETURNED $10",
                                         "RETURNED $25", "SPENT    $10", "SPENT    $25"};
  // Per caller: the lines of each result, and the VALID lines that stand,
  // not undone by a RETURNED line after them (a RETURNED line of an attempt
  // killed before its VALID line was written undoes nothing).
  std::map<int, std::map<std::string, int>> counts;
  std::map<int, int> standing;
  const std::string added = now->substr(was->size());
  for (size_t at = 0; at < added.size();) {
    size_t end = added.find("\r\n", at);
    const std::string line = added.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? added.size() : end + 2;
    const LogLine parts{Trimmed(line.substr(0, 32)), line.size() > 32 ? Trimmed(line.substr(32, 9)) : "",
                        line.size() > 41 ? line.substr(41) : ""};
    int caller = 0;
    for (const CallerFacts& fact : facts) {
      if (line.size() > 41 && line[31] == ' ' && parts.name == CallerName(fact.caller) && parts.id == fact.id) {
        caller = fact.caller;
      }
    }
    bool known = false;
    for (const char* result : kResults) known = known || parts.result == result;
    if (caller == 0 || !known || end == std::string::npos) {
      verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT gained a line that is no whole entry of a caller's "
                                               "ID (overwritten or torn): '" + Shown(line) + "'"});
      continue;
    }
    ++counts[caller][parts.result];
    if (parts.result.starts_with("VALID")) ++standing[caller];
    if (parts.result.starts_with("RETURNED") && standing[caller] > 0) --standing[caller];
  }
  for (const CallerFacts& fact : facts) {
    std::map<std::string, int>& lines = counts[fact.caller];
    const int valid = lines["VALID    $10"] + lines["VALID    $25"];
    const int settled = lines["RETURNED $10"] + lines["RETURNED $25"] + lines["SPENT    $10"] + lines["SPENT    $25"];
    const int spent = lines["SPENT    $10"] + lines["SPENT    $25"];
    const std::string who = CallerName(fact.caller) + " (ID " + fact.id + ")";
    if (standing[fact.caller] != (fact.upgraded ? 1 : 0)) {
      verdict.problems.push_back({Breach::Log, who + ": " + std::to_string(standing[fact.caller]) +
                                                   " VALID lines stand (" + std::to_string(valid) + " in all) for " +
                                                   (fact.upgraded ? "one grant" : "no grant")});
    }
    if (spent > 0 && valid == 0) {
      verdict.problems.push_back({Breach::Log, who + ": a SPENT line stands for a VALID line the log lacks"});
    }
    if (settled > fact.killedStarts) {
      verdict.problems.push_back({Breach::Log, who + ": " + std::to_string(settled) + " RETURNED or SPENT lines for " +
                                                   std::to_string(fact.killedStarts) + " killed starts"});
    }
    if (lines["INVALID"] < fact.shownInvalid) {
      verdict.problems.push_back({Breach::Log, who + ": " + std::to_string(lines["INVALID"]) + " INVALID lines for " +
                                                   std::to_string(fact.shownInvalid) + " starts that showed INVALID"});
    }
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
    if (result.before.Door(name) != nullptr && !name.starts_with("ZUNA") && !name.ends_with(".BAK")) continue;
    if (name == "ACTIVE10.DAT" || name == "ACTIVE25.DAT" || name == kLog) continue;
    const bool leftover = name.ends_with(".BAK") || name == "ZUNA10.TXT" || name == "ZUNA25.TXT";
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
  const std::vector<CallerFacts> facts = FactsOf(plan, result, days, &verdict);
  CheckStarts(result, verdict);
  CheckCallers(facts, verdict);
  CheckIds(facts, result, verdict);
  CheckLog(facts, result, verdict);
  CheckFiles(result, verdict);
  for (const CallerFacts& fact : facts) verdict.granted = verdict.granted || fact.upgraded;
  return verdict;
}

bool UpgradedIn(const RoundPlan& plan, const BbsState& before, const BbsState& state, int caller,
                const RunDays& days) {
  const KindFiles* files = FilesOf(KindOf(before, plan.IdOf(caller)));
  return files != nullptr && Among(UpgradedForms(Record(before.users, static_cast<size_t>(caller)), files->level, days),
                                   Record(state.users, static_cast<size_t>(caller)));
}

int GrantedCallers(const RoundPlan& plan, const RoundResult& result, const RunDays& days) {
  int granted = 0;
  for (const CallerFacts& fact : FactsOf(plan, result, days, nullptr)) granted += fact.upgraded ? 1 : 0;
  return granted;
}

}  // namespace reliability
