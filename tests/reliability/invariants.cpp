// The checks that every run of the door must pass.
#include "invariants.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace reliability {

namespace {

constexpr const char* kLogName = "ZUNA_LOG.TXT";
// The results a log line of an attempt may end in.
constexpr const char* kLogResults[] = {"VALID    $10", "VALID    $25", "INVALID",      "RETURNED $10",
                                       "RETURNED $25", "SPENT    $10", "SPENT    $25"};

// The files of one kind of list.
struct KindFiles {
  ListKind kind;
  const char* list;
  const char* backup;
  const char* delivered;
};

// KindOf takes index 0 as the $10 kind and index 1 as the $25 kind, so the order must stay.
constexpr KindFiles kKinds[] = {
    {ListKind::Ten, "ACTIVE10.DAT", "ACTIVE10.BAK", "ZUNA10.TXT"},
    {ListKind::TwentyFive, "ACTIVE25.DAT", "ACTIVE25.BAK", "ZUNA25.TXT"},
};

// A delivered list kept, once its part before a Ctrl-Z is merged, because
// entries follow its mark: ZUNA10.EOF, or ZUNA10.E01 to .E99 while the
// names before are taken.
bool IsKeptDelivery(const std::string& name) {
  if (name.size() != 10 || !(name.starts_with("ZUNA10.E") || name.starts_with("ZUNA25.E"))) return false;
  const std::string extension = name.substr(8);
  if (extension == "OF") return true;
  return extension != "00" && extension[0] >= '0' && extension[0] <= '9' && extension[1] >= '0' && extension[1] <= '9';
}

// Files that the door may change or make. A journal may wait beside its
// list after a run whose commit failed, for a later start to settle.
bool DoorMayChange(const std::string& name) {
  if (name == kLogName || name == "ACTIVE10.JNL" || name == "ACTIVE25.JNL" || IsKeptDelivery(name)) return true;
  for (const KindFiles& files : kKinds) {
    if (name == files.list || name == files.backup || name == files.delivered) return true;
  }
  return false;
}

// An entry packed into a number: its up to 7 bytes and its length, so that
// lists of millions of entries are compared without a string for each.
using EntryKey = uint64_t;
using EntrySet = std::unordered_set<EntryKey>;

EntryKey KeyOf(std::string_view entry) {
  // The length sits in the top byte, above the seven bytes of text: "AB" becomes
  // 0x0200000000004241. It keeps "A" apart from "A" followed by a zero byte. A typed ID of 8
  // characters gets length 8 and so equals no list entry, as those are cut to 7.
  EntryKey key = static_cast<EntryKey>(entry.size()) << 56;
  for (size_t i = 0; i < entry.size() && i < kEntryLength; ++i) {
    // The cast to uint8_t matters for bytes above 0x7F: where char is signed, they would otherwise
    // widen with ones and overwrite the higher bytes.
    key |= static_cast<EntryKey>(static_cast<uint8_t>(entry[i])) << (8 * i);
  }
  return key;
}

std::string TextOf(EntryKey key) {
  std::string text;
  // Reverses KeyOf for the entries of a list, which are never longer than 7 characters.
  const size_t length = static_cast<size_t>(key >> 56);
  for (size_t i = 0; i < length; ++i) text += static_cast<char>((key >> (8 * i)) & 0xFF);
  return text;
}

// Calls `take` with each entry of a list file's bytes, as the door reads
// them: lines end at CR, CR LF or LF, a Ctrl-Z ends the data, an entry is a
// line's first 7 characters; empty entries are left out.
template <typename Take>
void ForEachEntry(const std::string& bytes, Take take) {
  const size_t end = bytes.find('\x1a');
  const size_t size = end == std::string::npos ? bytes.size() : end;
  size_t start = 0;
  // Runs one step past the last byte so that a final line without a line end is still taken. For
  // "ABC" CR LF "DE", the CR at 3 yields "ABC", the next line starts at 5, and i = 7, the size,
  // yields "DE".
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && bytes[i] != '\r' && bytes[i] != '\n') continue;
    if (i > start) take(std::string_view(bytes).substr(start, std::min<size_t>(i - start, kEntryLength)));
    // Steps over the LF of a CR LF pair, so that the pair counts as one line end.
    if (i + 1 < size && bytes[i] == '\r' && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

void AddEntries(const BbsState& state, const char* name, EntrySet& set) {
  // A missing file adds nothing, just like an empty one. Callers for whom the difference matters
  // ask Door() themselves, as CheckIds does for the backup.
  if (const std::string* bytes = state.Door(name)) {
    ForEachEntry(*bytes, [&](std::string_view entry) { set.insert(KeyOf(entry)); });
  }
}

EntrySet EntriesOf(const BbsState& state, const char* name) {
  EntrySet set;
  AddEntries(state, name, set);
  return set;
}

// Every ID a state holds for one kind, in any of its files.
EntrySet AllIdsOf(const BbsState& state, const KindFiles& files) {
  EntrySet all;
  // An ID that stands in several of the files enters the set once, so later loops visit each ID a
  // single time.
  for (const char* name : {files.list, files.backup, files.delivered}) AddEntries(state, name, all);
  return all;
}

// The log line the door writes for an attempt.
std::string LogLine(const std::string& id, const std::string& result) {
  // The name fills 32 columns and the ID 9, each padded or cut to fit, so the result starts at
  // offset 41. CheckLog compares whole lines for equality, so the padding has to match the door's
  // to the byte.
  std::string line = kCallerName;
  line.resize(32, ' ');
  std::string column = id.substr(0, 9);
  column.resize(9, ' ');
  return line + column + result + "\r\n";
}

// Where two byte strings first differ.
size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // When one string is the start of the other, this is the shorter one's length.
  return i;
}

// The bytes in which a file differs from an expected form, as offsets in
// the caller's record (at most a few).
std::string DifferenceText(const std::string& actual, const std::string& expected) {
  // Equal sizes are needed before the loop below, which indexes both strings with the same i.
  if (actual.size() != expected.size()) return "the size differs from an upgraded form";
  std::string text = "differs from an upgraded form at";
  int shown = 0;
  for (size_t i = 0; i < actual.size() && shown < 8; ++i) {
    if (actual[i] == expected[i]) continue;
    // Written as record:offset, both from 0, so "3:17" is byte 17 of the fourth record. The cap of
    // 8 keeps a badly damaged file from flooding the message.
    text += " " + std::to_string(i / kUserRecordSize) + ":" + std::to_string(i % kUserRecordSize);
    ++shown;
  }
  return text;
}

void CheckUserFile(const Baseline& baseline, const BbsState& after, const std::string& typedId,
                   Verdict& verdict, IdKind& grantedKind) {
  grantedKind = IdKind::Unknown;
  // An untouched file means no grant: verdict.granted stays false and grantedKind Unknown, and the
  // later checks then demand that the typed ID still exists.
  if (after.users == baseline.before.users) return;
  auto among = [&](const std::vector<std::string>& forms) {
    for (const std::string& form : forms) {
      if (after.users == form) return true;
    }
    return false;
  };
  if (among(baseline.usersAfter10)) {
    grantedKind = IdKind::Ten;
  } else if (among(baseline.usersAfter25)) {
    grantedKind = IdKind::TwentyFive;
  } else {
    const size_t at = FirstDifference(after.users, baseline.before.users);
    std::string text = "USERS.DAT is neither as it was nor wholly upgraded: first change at byte " +
                       std::to_string(at) + " (record " + std::to_string(at / kUserRecordSize) + ", offset " +
                       std::to_string(at % kUserRecordSize) + "), size " + std::to_string(after.users.size());
    for (const std::vector<std::string>* forms : {&baseline.usersAfter10, &baseline.usersAfter25}) {
      for (const std::string& form : *forms) text += "; " + DifferenceText(after.users, form);
    }
    verdict.problems.push_back({Breach::UserFile, text});
    // Leaves granted false, so a partly written user file does not excuse a vanished ID: CheckIds
    // will report that too.
    return;
  }
  verdict.granted = true;
  // The kind is looked up in the state before the run, because a proper grant removes the ID from
  // the lists. An empty typed ID is of kind Unknown, so an upgrade without one is a breach.
  const IdKind typedKind = KindOf(baseline.before, typedId);
  if (typedKind != grantedKind) {
    verdict.problems.push_back({Breach::UserFile, std::string("the caller holds the ") + IdKindName(grantedKind) +
                                                      " upgrade for the ID '" + typedId + "' of kind " +
                                                      IdKindName(typedKind),
                                true});
  }
}

void CheckIds(const Baseline& baseline, const BbsState& after, const std::string& typedId, bool granted,
              Verdict& verdict) {
  for (const KindFiles& files : kKinds) {
    const EntrySet before = AllIdsOf(baseline.before, files);
    const bool backupThere = after.Door(files.backup) != nullptr;
    verdict.backupLeft = verdict.backupLeft || backupThere;
    const EntrySet list = EntriesOf(after, files.list);
    const EntrySet backup = EntriesOf(after, files.backup);
    const EntrySet delivered = EntriesOf(after, files.delivered);
    // The authoritative list: the backup while it is there.
    const EntrySet& held = backupThere ? backup : list;
    // A merge through the backup (into a list with entries after its
    // Ctrl-Z) writes the delivered IDs into the unfinished list beside it:
    // once the delivered list is gone they stand there alone, and the
    // merge's settling keeps that list.
    const EntrySet deliveredBefore = EntriesOf(baseline.before, files.delivered);
    const EntrySet unfinishedBefore =
        baseline.before.Door(files.backup) != nullptr ? EntriesOf(baseline.before, files.list) : EntrySet{};
    auto broughtByMerge = [&](EntryKey key) {
      return backupThere && list.count(key) != 0 && backup.count(key) == 0 &&
             (delivered.count(key) != 0 || deliveredBefore.count(key) != 0 || unfinishedBefore.count(key) != 0);
    };

    const EntryKey typed = KeyOf(typedId);
    for (const EntryKey key : before) {
      const bool merged = broughtByMerge(key) && delivered.count(key) == 0;
      const int places = static_cast<int>(held.count(key)) + static_cast<int>(delivered.count(key)) + (merged ? 1 : 0);
      const bool isTyped = !typedId.empty() && key == typed;
      if (isTyped && granted) {
        // While a journal waits, the backup is the journal's to settle: no
        // take reaches the list before it is settled, by the record.
        const bool settling = backupThere && after.Door(std::string(files.list, 8) + ".JNL") != nullptr;
        if (places != 0 && !settling) {
          verdict.problems.push_back(
              {Breach::IdRedeemableAgain,
               "the granted ID " + typedId + " can be redeemed again: it is still in " +
                   (held.count(key) ? (backupThere ? files.backup : files.list) : files.delivered),
               true});
        }
        continue;
      }
      if (places == 0) {
        verdict.problems.push_back({Breach::IdLost,
                                    "the ID " + TextOf(key) + " is lost: in none of " + files.list + ", " +
                                        files.backup + ", " + files.delivered +
                                        (isTyped ? ", and the caller was not upgraded" : ""),
                                    isTyped});
      } else if (places == 2) {
        ++verdict.idsInListAndDelivered;
      }
    }
    // Nothing new: an entry that was not there before is a cut, joined or
    // made-up ID.
    for (const EntrySet* set : {&list, &backup, &delivered}) {
      for (const EntryKey key : *set) {
        if (before.count(key) == 0) {
          verdict.problems.push_back({Breach::IdMadeUp, "the entry '" + TextOf(key) + "' in the " +
                                                            (files.kind == ListKind::Ten ? "$10" : "$25") +
                                                            " files was not there before"});
        }
      }
    }
    // A list being rewritten holds only IDs of the backup it is copied from,
    // and, for a merge through the backup (a list with entries after its
    // Ctrl-Z), of the delivered list it adds; or what the unfinished list
    // already held before the run, beside the same backup.
    if (backupThere) {
      for (const EntryKey key : list) {
        if (backup.count(key) == 0 && !broughtByMerge(key)) {
          verdict.problems.push_back({Breach::IdMadeUp, std::string("the unfinished ") + files.list + " holds " +
                                                            TextOf(key) + ", which " + files.backup + " lacks"});
        }
      }
    }
  }
}

// The results of the lines a log gained, in order, when every one of them
// is an entry of the ID looked up; false when some line is not.
bool ResultsOfAddedLines(const std::string& added, const std::string& typedId, std::vector<std::string>& results) {
  results.clear();
  size_t at = 0;
  while (at < added.size()) {
    const size_t end = added.find("\r\n", at);
    if (end == std::string::npos || typedId.empty()) return false;
    const std::string line = added.substr(at, end + 2 - at);
    bool known = false;
    for (const char* result : kLogResults) {
      if (line == LogLine(typedId, result)) {
        results.push_back(result);
        known = true;
      }
    }
    if (!known) return false;
    at = end + 2;
  }
  return true;
}

// True when a journal of a change in progress stands beside a list.
bool JournalWaits(const BbsState& state) {
  return state.Door("ACTIVE10.JNL") != nullptr || state.Door("ACTIVE25.JNL") != nullptr;
}

std::string Joined(const std::vector<std::string>& results) {
  std::string text;
  for (const std::string& result : results) text += (text.empty() ? "" : ", ") + result;
  return text.empty() ? "none" : text;
}

// One run from a sound BBS: the log gains nothing, the INVALID line, the
// VALID line of a grant, or the VALID line of an attempt undone with its
// RETURNED line after it. A VALID line of an attempt not granted and not
// undone is allowed only while its journal waits for a later start.
void CheckLog(const Baseline& baseline, const BbsState& after, const std::string& typedId, bool granted,
              IdKind grantedKind, Verdict& verdict) {
  const std::string* old = baseline.before.Door(kLogName);
  const std::string* now = after.Door(kLogName);
  if (now == nullptr) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT is gone"});
    return;
  }
  if (old != nullptr && now->compare(0, old->size(), *old) != 0) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT lost or changed its earlier lines (now " +
                                                  std::to_string(now->size()) + " bytes, was " +
                                                  std::to_string(old->size()) + ")"});
    return;
  }
  const std::string added = old == nullptr ? *now : now->substr(old->size());
  std::vector<std::string> results;
  if (!ResultsOfAddedLines(added, typedId, results)) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT gained lines that are not entries of the ID "
                                             "looked up ('" + typedId + "'): '" + added + "'"});
    return;
  }
  if (!results.empty()) verdict.logResult = results.front();
  const std::string kind = KindOf(baseline.before, typedId) == IdKind::TwentyFive ? "$25" : "$10";
  const std::vector<std::string> grant = {"VALID    " + kind};
  const std::vector<std::string> undone = {"VALID    " + kind, "RETURNED " + kind};
  const std::vector<std::string> returned = {"RETURNED " + kind};
  const bool allowed = results.empty() || results == std::vector<std::string>{"INVALID"} || results == grant ||
                       results == undone || (!granted && results == returned);
  if (!allowed) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT gained the lines " + Joined(results) + " for one attempt"});
  }
  if (granted) {
    const std::string expected = grantedKind == IdKind::Ten ? "VALID    $10" : "VALID    $25";
    if (results != std::vector<std::string>{expected}) {
      verdict.problems.push_back({Breach::Log, "the caller was upgraded, but the log says " + Joined(results)});
    }
  } else if (results == grant && !JournalWaits(after)) {
    verdict.problems.push_back({Breach::Log, "the log says " + grant[0] +
                                                 ", but the caller was not upgraded and no RETURNED line or waiting "
                                                 "journal undoes it"});
  }
}

void CheckReadOnlyFiles(const Baseline& baseline, const BbsState& after, Verdict& verdict) {
  for (const auto& [name, bytes] : baseline.before.doorFiles) {
    if (DoorMayChange(name)) continue;
    const std::string* now = after.Door(name);
    if (now == nullptr) {
      verdict.problems.push_back({Breach::OtherFile, name + " is gone"});
    } else if (*now != bytes) {
      verdict.problems.push_back({Breach::OtherFile, name + " changed"});
    }
  }
  // The loop above sees only files that existed before; this one finds the new ones.
  for (const auto& [name, bytes] : after.doorFiles) {
    if (!DoorMayChange(name) && baseline.before.Door(name) == nullptr) {
      verdict.problems.push_back({Breach::OtherFile, "a file " + name + " appeared"});
    }
  }
  if (after.renegade != baseline.before.renegade) verdict.problems.push_back({Breach::OtherFile, "RENEGADE.DAT changed"});
}

}  // namespace

const char* IdKindName(IdKind kind) {
  switch (kind) {
    case IdKind::Ten: return "$10";
    case IdKind::TwentyFive: return "$25";
    case IdKind::Unknown: break;
  }
  return "invalid";
}

std::string Verdict::Text() const {
  std::string text;
  for (const Problem& problem : problems) text += "  - " + problem.text + "\n";
  return text;
}

IdKind KindOf(const BbsState& state, const std::string& id) {
  if (id.empty()) return IdKind::Unknown;
  // An ID that stood in files of both kinds would count as $10.
  if (AllIdsOf(state, kKinds[0]).count(KeyOf(id))) return IdKind::Ten;
  if (AllIdsOf(state, kKinds[1]).count(KeyOf(id))) return IdKind::TwentyFive;
  return IdKind::Unknown;
}

Verdict CheckFiles(const Baseline& baseline, const BbsState& after, const std::string& typedId) {
  Verdict verdict;
  IdKind grantedKind = IdKind::Unknown;
  CheckUserFile(baseline, after, typedId, verdict, grantedKind);
  CheckIds(baseline, after, typedId, verdict.granted, verdict);
  CheckLog(baseline, after, typedId, verdict.granted, grantedKind, verdict);
  CheckReadOnlyFiles(baseline, after, verdict);
  return verdict;
}


namespace {

// What USERS.DAT holds: as it was, wholly upgraded to one kind, or neither.
enum class UserForm { AsItWas, Upgraded10, Upgraded25, Neither };

UserForm FormOf(const Baseline& baseline, const std::string& users) {
  // Checked before the upgraded forms, so an unchanged file is never taken for a grant.
  if (users == baseline.before.users) return UserForm::AsItWas;
  for (const std::string& form : baseline.usersAfter10) {
    if (users == form) return UserForm::Upgraded10;
  }
  for (const std::string& form : baseline.usersAfter25) {
    if (users == form) return UserForm::Upgraded25;
  }
  return UserForm::Neither;
}

const char* FormName(UserForm form) {
  switch (form) {
    case UserForm::AsItWas: return "as it was";
    case UserForm::Upgraded10: return "upgraded to $10";
    case UserForm::Upgraded25: return "upgraded to $25";
    case UserForm::Neither: break;
  }
  return "neither as it was nor wholly upgraded";
}

// Every entry of a file with how often it stands there.
using EntryCounts = std::unordered_map<EntryKey, int>;

EntryCounts CountEntries(const BbsState& state, const char* name) {
  EntryCounts counts;
  if (const std::string* bytes = state.Door(name)) {
    // Unlike the sets used for a single run, this keeps repeats, so an ID written twice into the
    // same list is noticed.
    ForEachEntry(*bytes, [&](std::string_view entry) { ++counts[KeyOf(entry)]; });
  }
  return counts;
}

// A file the door may keep beside a list after a cut and the runs that
// follow it: a record of a redemption (ACTIVEnn.JNL, or a temporary form of
// it), or a delivered list kept because it had entries after a Ctrl-Z
// (ZUNAnn.EOF, or .E01 to .E99). A list backup is never one: while it is
// there it stops redemptions until the sysop decides.
bool MayStayBesideList(const std::string& name) {
  for (const char* stem : {"ACTIVE10.", "ACTIVE25."}) {
    if (name.starts_with(stem) && name != std::string(stem) + "BAK" && name != std::string(stem) + "DAT") return true;
  }
  return IsKeptDelivery(name);
}

// The log of each state grows from the one before.
void CheckLogGrows(const std::string* before, const std::string* now, const std::string& when, Verdict& verdict) {
  // Without an earlier log there is nothing to preserve, so a log still missing is no breach here.
  if (before == nullptr) return;
  if (now == nullptr) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT is gone " + when});
  } else if (now->compare(0, before->size(), *before) != 0) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT lost or changed earlier lines " + when + " (now " +
                                                  std::to_string(now->size()) + " bytes, was " +
                                                  std::to_string(before->size()) + ")"});
  }
}

// Problems of one kind over many IDs, as one line with a few examples.
struct IdGroup {
  Breach breach;
  std::string what;  // "IDs lost: in none of ..."
  std::vector<std::string> examples;
  size_t count = 0;

  void Add(std::string example) {
    // Examples stop at three while the count goes on, so 5000 lost IDs become one problem with
    // three names instead of 5000 problems.
    if (examples.size() < 3) examples.push_back(std::move(example));
    ++count;
  }
  void Report(Verdict& verdict) const {
    if (count == 0) return;
    std::string text = std::to_string(count) + " " + what + ", e.g.";
    for (const std::string& example : examples) text += " " + example;
    verdict.problems.push_back({breach, text});
  }
};

void CheckFinalIds(const Baseline& baseline, const BbsState& last, const std::string& typedId, Verdict& verdict) {
  // The typed ID is exempt from standing once only after a grant; CheckRecovery passes an empty
  // string when there was none, and the ID is then judged like the others.
  const EntryKey typed = KeyOf(typedId);
  for (const KindFiles& files : kKinds) {
    const EntrySet before = AllIdsOf(baseline.before, files);
    const EntryCounts list = CountEntries(last, files.list);
    const EntryCounts backup = CountEntries(last, files.backup);
    const EntryCounts delivered = CountEntries(last, files.delivered);
    auto count = [](const EntryCounts& counts, EntryKey key) {
      const auto found = counts.find(key);
      return found == counts.end() ? 0 : found->second;
    };
    const std::string places = std::string(files.list) + ", " + files.backup + ", " + files.delivered;
    IdGroup lost{Breach::IdLost, "IDs lost: in none of " + places, {}, 0};
    IdGroup twice{Breach::IdTwice, "IDs stand more than once (times in " + places + ")", {}, 0};
    IdGroup aside{Breach::Recovery, std::string("IDs stand only in a leftover file, not in ") + files.list, {}, 0};
    IdGroup madeUp{Breach::IdMadeUp, std::string("entries in the ") + (files.kind == ListKind::Ten ? "$10" : "$25") +
                                         " files were never delivered", {}, 0};
    for (const EntryKey key : before) {
      const int inList = count(list, key);
      // The sound state is 1 in the list and 0 elsewhere. Both 0 means lost; a sum above 1, such
      // as 1 and 1 or 2 and 0, means twice; 0 and 1 means the ID survives only in a file that
      // should have been merged or removed.
      const int elsewhere = count(backup, key) + count(delivered, key);
      if (!typedId.empty() && key == typed) {
        if (inList + elsewhere != 0) {
          verdict.problems.push_back({Breach::IdRedeemableAgain,
                                      "the granted ID " + typedId + " still stands in " +
                                          (inList ? files.list : count(backup, key) ? files.backup : files.delivered),
                                      true});
        }
        continue;
      }
      if (inList + elsewhere == 0) {
        lost.Add(TextOf(key));
      } else if (inList + elsewhere > 1) {
        twice.Add(TextOf(key) + " (" + std::to_string(inList) + ", " + std::to_string(count(backup, key)) + ", " +
                  std::to_string(count(delivered, key)) + ")");
      } else if (inList == 0) {
        aside.Add(TextOf(key));
      }
    }
    for (const EntryCounts* counts : {&list, &backup, &delivered}) {
      for (const auto& [key, times] : *counts) {
        // Counts each distinct entry once per file, however often it is repeated there.
        if (before.count(key) == 0) madeUp.Add("'" + TextOf(key) + "'");
      }
    }
    for (const IdGroup* group : {&lost, &twice, &aside, &madeUp}) group->Report(verdict);
  }
}

// The log over a cut and the runs after it: one VALID line per upgrade
// applied, a VALID line that was undone followed by its RETURNED line, at
// most one line of a repair, SPENT only for an upgrade the record held at
// the cut and RETURNED only for one it did not.
void CheckAttemptLog(const Baseline& baseline, const BbsState& afterCut, const BbsState& last,
                     const std::string& typedId, IdKind kind, bool cutGranted, int grants, Verdict& verdict) {
  const std::string* old = baseline.before.Door(kLogName);
  const std::string* now = last.Door(kLogName);
  const std::string* atCut = afterCut.Door(kLogName);
  if (now == nullptr) return;
  const size_t from = old == nullptr ? 0 : old->size();
  if (now->size() < from) return;
  std::vector<std::string> results;
  if (!ResultsOfAddedLines(now->substr(from), typedId, results)) {
    verdict.problems.push_back({Breach::Log, "ZUNA_LOG.TXT gained lines that are not entries of the ID "
                                             "looked up ('" + typedId + "'): " + now->substr(from)});
    return;
  }
  std::vector<std::string> cutResults;
  if (atCut != nullptr && atCut->size() >= from) ResultsOfAddedLines(atCut->substr(from), typedId, cutResults);
  auto problem = [&](const std::string& text) {
    verdict.problems.push_back({Breach::Log, text + " (the log gained: " + Joined(results) + ")"});
  };
  if (kind == IdKind::Unknown) {
    for (const std::string& result : results) {
      if (result != "INVALID") problem("an ID in no list was logged " + result);
    }
    return;
  }
  int standing = 0;  // VALID lines not undone
  int returned = 0;
  int spent = 0;
  for (const std::string& result : results) {
    if (result.starts_with("VALID")) {
      ++standing;
    } else if (result.starts_with("RETURNED")) {
      ++returned;
      if (standing > 0) --standing;
    } else if (result.starts_with("SPENT")) {
      ++spent;
      if (standing == 0) problem("a SPENT line stands for no VALID line");
    }
  }
  if (standing != grants) {
    problem(std::to_string(standing) + " VALID lines stand for " + std::to_string(grants) + " upgrades");
  }
  if (returned + spent > 1) problem("the cut's attempt was settled in the log more than once");
  if (spent > 0 && !cutGranted) problem("a SPENT line for an upgrade that was not on the record at the cut");
  if (returned > 0 && cutGranted) problem("a RETURNED line for an upgrade that was on the record at the cut");
  const bool cutLoggedValid =
      std::find_if(cutResults.begin(), cutResults.end(), [](const std::string& r) { return r.starts_with("VALID"); }) !=
      cutResults.end();
  if (cutLoggedValid && !cutGranted && returned == 0) {
    problem("the cut's VALID line was undone without its RETURNED line");
  }
}

void CheckFinalFiles(const Baseline& baseline, const BbsState& last, Verdict& verdict) {
  for (const auto& [name, bytes] : baseline.before.doorFiles) {
    if (DoorMayChange(name)) continue;
    const std::string* now = last.Door(name);
    if (now == nullptr || *now != bytes) {
      verdict.problems.push_back({Breach::OtherFile, name + (now == nullptr ? " is gone" : " changed")});
    }
  }
  for (const auto& [name, bytes] : last.doorFiles) {
    // Backups and delivered lists are not kept even if the baseline had them: DoorMayChange
    // excludes them from the last condition, so by now they must have been merged or deleted. A
    // new file of some other name is reported here too.
    const bool kept = name == kLogName || name == kKinds[0].list || name == kKinds[1].list || MayStayBesideList(name) ||
                      (!DoorMayChange(name) && baseline.before.Door(name) != nullptr);
    if (!kept) {
      verdict.problems.push_back({Breach::Recovery, "a leftover " + name + " (" + std::to_string(bytes.size()) +
                                                        " bytes) remains after the runs that followed"});
    }
  }
  if (last.renegade != baseline.before.renegade) verdict.problems.push_back({Breach::OtherFile, "RENEGADE.DAT changed"});
}

}  // namespace

const char* BreachName(Breach breach) {
  switch (breach) {
    case Breach::Ending: return "ending";
    case Breach::UserFile: return "USERS.DAT whole records";
    case Breach::IdLost: return "ID lost";
    case Breach::IdRedeemableAgain: return "ID redeemable again";
    case Breach::IdMadeUp: return "entry never delivered";
    case Breach::Log: return "log";
    case Breach::OtherFile: return "read-only files";
    case Breach::IdTwice: return "ID in two places";
    case Breach::Recovery: return "recovery by itself";
  }
  return "?";
}

Verdict CheckRecovery(const Baseline& baseline, const BbsState& afterCut, const std::vector<RunAfterCut>& runs,
                      const std::string& typedId) {
  Verdict verdict;
  const IdKind kind = KindOf(baseline.before, typedId);
  // The form a grant of the typed ID gives; for an ID in no list, none.
  const UserForm upgraded = kind == IdKind::Ten          ? UserForm::Upgraded10
                            : kind == IdKind::TwentyFive ? UserForm::Upgraded25
                                                         : UserForm::AsItWas;
  const std::string shownGrant = kind == IdKind::Ten ? "$10" : "$25";

  // The cut itself.
  UserForm form = FormOf(baseline, afterCut.users);
  if (form != UserForm::AsItWas && form != upgraded) {
    verdict.problems.push_back({Breach::UserFile, std::string("after the cut USERS.DAT is ") + FormName(form) +
                                                      " (the ID typed is " + IdKindName(kind) + ")"});
  }
  verdict.granted = form == upgraded && kind != IdKind::Unknown;
  int grants = verdict.granted ? 1 : 0;
  CheckLogGrows(baseline.before.Door(kLogName), afterCut.Door(kLogName), "at the cut", verdict);
  for (const auto& [name, bytes] : baseline.before.doorFiles) {
    const std::string* now = afterCut.Door(name);
    if (!DoorMayChange(name) && (now == nullptr || *now != bytes)) {
      verdict.problems.push_back({Breach::OtherFile, name + " changed at the cut"});
    }
  }

  // Each run after it.
  const BbsState* previous = &afterCut;
  bool lostShown = false;
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunAfterCut& run = runs[i];
    const std::string which = "run " + std::to_string(i + 1) + " after the cut";
    if (!run.endedNormally) {
      verdict.problems.push_back({Breach::Ending, which + " ended with " + run.endText});
    }
    if (run.shown.empty()) {
      verdict.problems.push_back({Breach::Recovery, which + " showed no result for the ID " + typedId +
                                                        " (ended with " + run.endText + ")"});
    }
    const UserForm was = form;
    form = FormOf(baseline, run.after.users);
    if (form != UserForm::AsItWas && form != upgraded) {
      verdict.problems.push_back({Breach::UserFile, which + ": USERS.DAT is " + FormName(form) +
                                                        " (the ID typed is " + IdKindName(kind) + ")"});
    } else if (was == upgraded && form != upgraded) {
      verdict.problems.push_back({Breach::UserFile, which + ": the upgrade on disk was undone"});
    }
    // A grant is the upgrade reaching USERS.DAT; what the caller was shown
    // must agree with it.
    const bool upgradedNow = kind != IdKind::Unknown && was != upgraded && form == upgraded;
    const bool shownGranted = run.shown == "$10" || run.shown == "$25";
    if (upgradedNow) ++grants;
    if (shownGranted && (kind == IdKind::Unknown || run.shown != shownGrant)) {
      verdict.problems.push_back({Breach::IdMadeUp, which + " granted " + run.shown + " for the ID " + typedId +
                                                        " of kind " + IdKindName(kind)});
    } else if (shownGranted && !upgradedNow) {
      if (was == upgraded) {
        verdict.problems.push_back({Breach::IdRedeemableAgain,
                                    which + " granted the ID " + typedId + " again, whose upgrade was on disk" +
                                        (verdict.granted ? " at the cut" : ""),
                                    true});
      } else {
        verdict.problems.push_back({Breach::UserFile, which + " showed the grant, but USERS.DAT went from " +
                                                          FormName(was) + " to " + FormName(form)});
      }
    }
    if (upgradedNow) {
      const std::string* log = run.after.Door(kLogName);
      const std::string* old = previous->Door(kLogName);
      const std::string line = LogLine(typedId, "VALID    " + shownGrant);
      if (log == nullptr || log->find(line, old == nullptr ? 0 : old->size()) == std::string::npos) {
        verdict.problems.push_back({Breach::Log, which + " granted the ID without its VALID line in ZUNA_LOG.TXT"});
      }
    }
    if (run.shown == "INVALID") {
      if (kind != IdKind::Unknown && grants == 0 && !lostShown) {
        verdict.problems.push_back({Breach::IdLost,
                                    which + " found the ID " + typedId + " INVALID, but it was never granted" +
                                        (form == UserForm::AsItWas ? " and the caller was not upgraded" : ""),
                                    true});
        lostShown = true;
      }
      if (form != was) {
        verdict.problems.push_back({Breach::UserFile, which + " said INVALID but changed USERS.DAT"});
      }
    }
    CheckLogGrows(previous->Door(kLogName), run.after.Door(kLogName), "in " + which, verdict);
    previous = &run.after;
  }
  if (kind != IdKind::Unknown && grants == 0 && !lostShown) {
    verdict.problems.push_back({Breach::IdLost, "the ID " + typedId + " was never granted", true});
  }
  CheckAttemptLog(baseline, afterCut, *previous, typedId, kind, verdict.granted, grants, verdict);
  // An ID never granted must still stand once, as any other.
  CheckFinalIds(baseline, *previous, grants > 0 ? typedId : std::string(), verdict);
  CheckFinalFiles(baseline, *previous, verdict);
  return verdict;
}

}  // namespace reliability
