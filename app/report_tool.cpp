// The report of the lists, for the sysop. Everything is read through calls
// that only look (accounts/list_lines.h, app/list_survey.h): no lock is taken,
// no journal settled, nothing written.
#include "app/report_tool.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "accounts/list_files.h"
#include "accounts/list_journal.h"
#include "accounts/list_lines.h"
#include "app/file_survey.h"
#include "app/list_survey.h"
#include "app/shown_text.h"
#include "app/validation_log.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

// An entry is a line's first 7 characters.
constexpr size_t kEntry = 7;
// Bytes of a line kept to show it.
constexpr size_t kShownLine = 40;
// The log's columns: the caller's name, the ID as typed, the result.
constexpr size_t kLogNameWidth = 32;
// Added to the name's 32 columns it puts the result at offset 41, where ReadLogEnd looks for it.
constexpr size_t kLogIdWidth = 9;

// One of the four files whose lines are read: a list or a delivery.
struct LinesFile {
  std::string name;
  ListKind kind = ListKind::Ten;
  FileSurvey survey;
  bool read = false;     // its lines were read, or it is missing and holds none
  uint16_t error = 0;    // of a read that failed
  // Lines that are not empty. Shown only when read is true, so a count cut short by a failed read
  // never reaches the sysop.
  uint64_t ids = 0;
  // Left empty for a delivery. FindRepeated sorts these and leaves each key once, and MakeReport
  // frees them when both comparisons are done.
  std::vector<uint64_t> keys;  // a list's entries, for the duplicates
};

// An entry no caller can type.
struct Untypable {
  std::string file;
  uint64_t line = 0;
  std::string text;  // the line's first bytes
  // The whole line's length, which can be more than text holds: a 60-byte line keeps 40 bytes in
  // text, and the plain report marks the cut with "...".
  size_t length = 0;
  bool lowerCase = false;
  bool control = false;
  bool tooLong = false;
};

// An ID that stands more than once in one list.
struct Repeated {
  std::string list;
  std::string id;
  uint64_t times = 0;
};

// A line of the log's end.
struct Redemption {
  std::string caller;
  std::string id;
  std::string result;
};

// A journal, a temporary journal or a backup beside a list.
struct Waiting {
  std::string name;
  std::string list;
  std::string path;
  std::string state;  // "waiting", "damaged", "link", "temporary", "backup", "refused"
  std::string text;   // what it is, for the sysop
  bool sound = false;  // a journal that proves itself, as read
  // Filled only when sound is true; otherwise it holds default values, and JsonWaiting leaves its
  // fields out.
  Journal journal;
  // Set for a damaged journal only. An empty one makes JsonWaiting leave the key out.
  std::string why;
};

// What both printers work from, gathered once by MakeReport. Each list of findings stops at
// kReportShown while the count beside it goes on, so 25 findings give a count of 25 and 20
// entries.
struct Report {
  std::string directory;
  // The order matters: the loops take 0 and 1 as the lists, 2 and 3 as their deliveries, so a list
  // and its delivery stand two apart.
  LinesFile files[4];  // ACTIVE10.DAT, ACTIVE25.DAT, ZUNA10.TXT, ZUNA25.TXT
  uint64_t inBothCount = 0;
  std::vector<std::string> inBoth;
  uint64_t repeatedCount = 0;
  std::vector<Repeated> repeated;
  uint64_t untypableCount = 0;
  std::vector<Untypable> untypable;
  std::vector<ListSurvey> surveys;
  std::vector<Waiting> waiting;
  FileSurvey log;
  std::deque<Redemption> redemptions;
};

// The cast is needed where char is signed: byte 130 would be negative there, pass the test for
// less than 32 and be taken for a control byte.
bool IsControl(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// Reads the file's lines: its IDs, its entries no caller can type, and for
// a list the keys of its entries.
void ReadLines(Report& report, LinesFile& file, bool isList) {
  file.survey = SurveyFile(file.name);
  // A file that is simply missing counts as read with 0 IDs. When there are twins or a link under
  // the name something is there after all, so it falls through and is not passed off as empty.
  if (file.survey.kind == platform::NameKind::None && file.survey.twins.empty() && !file.survey.link) {
    file.read = true;
    return;
  }
  // Leaves read false, so the plain report says "not read" and the JSON gives null, not a count of
  // 0.
  if (!FileFound(file.survey)) return;
  file.error = WalkListLines(file.survey.resolved, kShownLine, [&](const ListLine& line) {
    // An empty line is no ID, but line.number is the walker's own, so the line numbers shown do
    // not depend on this count.
    if (line.length == 0) return;
    ++file.ids;
    // Only these first 7 characters are looked up, so they alone are tested below and make the
    // key. Two longer lines that begin with the same 7 characters count as one ID standing twice.
    const std::string_view entry = line.head.substr(0, kEntry);
    Untypable odd;
    // Uses the line's full length, not the size of head, which is cut at kShownLine.
    odd.tooLong = line.length > kEntry;
    for (const char c : entry) {
      odd.lowerCase = odd.lowerCase || (c >= 'a' && c <= 'z');
      odd.control = odd.control || IsControl(c);
    }
    // One line can have several of these faults and still makes one entry and one count;
    // UntypableWhy lists the reasons together.
    if (odd.tooLong || odd.lowerCase || odd.control) {
      // Bounds the memory and the output, whatever the file holds; the count below must stay
      // outside this test.
      if (report.untypable.size() < kReportShown) {
        odd.file = file.name;
        odd.line = line.number;
        odd.text = std::string(line.head);
        odd.length = line.length;
        report.untypable.push_back(odd);
      }
      ++report.untypableCount;
    }
    // The untypable entries are kept too, so they take part in the search for duplicates. A
    // delivery's keys would serve no comparison and are not stored.
    if (isList) file.keys.push_back(EntryKey(entry));
  });
  file.read = file.error == platform::kDosOk;
}

// Sorts the list's keys, notes the IDs that stand more than once, and
// leaves each key once.
void FindRepeated(Report& report, LinesFile& list) {
  std::vector<uint64_t>& keys = list.keys;
  // Brings equal keys side by side for the loop below, and gives FindInBoth the rising order its
  // walk depends on.
  std::sort(keys.begin(), keys.end());
  size_t kept = 0;
  for (size_t at = 0; at < keys.size();) {
    // Finds the end of the run of equal keys. With 5, 5, 5, 8 the first run goes from 0 to 3, so
    // the ID stands 3 times; the next goes from 3 to 4 and is no repeat.
    size_t next = at + 1;
    while (next < keys.size() && keys[next] == keys[at]) ++next;
    if (next - at > 1) {
      if (report.repeated.size() < kReportShown) report.repeated.push_back({list.name, KeyEntry(keys[at]), next - at});
      // Counts IDs, not lines: one that stands three times adds 1 here.
      ++report.repeatedCount;
    }
    // Packs the keys in place. kept never passes at, so no key is overwritten before it is read;
    // 5, 5, 5, 8 ends as 5, 8.
    keys[kept++] = keys[at];
    at = next;
  }
  keys.resize(kept);
}

// The IDs of both lists, from their sorted keys.
void FindInBoth(Report& report, const std::vector<uint64_t>& ten, const std::vector<uint64_t>& twentyFive) {
  // Walks both lists once, moving on in the one whose key is smaller. With 3, 7, 9 and 7, 10: 3 is
  // passed, 7 is found in both, 9 is passed, and the walk ends. Both must be sorted with each key
  // once, so FindRepeated has to run first.
  size_t a = 0;
  size_t b = 0;
  while (a < ten.size() && b < twentyFive.size()) {
    if (ten[a] < twentyFive[b]) {
      ++a;
    } else if (twentyFive[b] < ten[a]) {
      ++b;
    } else {
      if (report.inBoth.size() < kReportShown) report.inBoth.push_back(KeyEntry(ten[a]));
      ++report.inBothCount;
      // Both sides move on, which counts the ID once, since neither list holds the key again.
      ++a;
      ++b;
    }
  }
}

// Journals, temporary journals and backups beside the lists.
void FindWaiting(Report& report) {
  // All surveys are gathered before the next loop takes references into the vector; adding to it
  // during that loop could leave them dangling.
  for (const ListKind kind : {ListKind::Ten, ListKind::TwentyFive}) report.surveys.push_back(SurveyList(kind));
  for (const ListSurvey& survey : report.surveys) {
    const std::string list = ListFileName(survey.kind);
    // A refused list name gives this one entry and nothing more: the other fields of its survey
    // are not looked at.
    if (!survey.placed) {
      report.waiting.push_back({JournalFileName(survey.kind), list, survey.list.path, "refused",
                                "not looked for: the list's name is refused", false, {}, ""});
      continue;
    }
    // The state and the text stay empty until one of the branches below fills them. When none
    // applies, nothing is added, so no entry without a state is reported.
    Waiting journal{JournalFileName(survey.kind), list, survey.journal.path, "", "", false, {}, ""};
    if (survey.state == JournalState::Present) {
      journal.state = "waiting";
      journal.text = JournalText(survey.read) + " (stage " + StageName(survey.read.stage) + ")";
      // Lets JsonWaiting write out the operation, the stage and the details copied on the next
      // line.
      journal.sound = true;
      journal.journal = survey.read;
      report.waiting.push_back(journal);
    } else if (survey.state == JournalState::Damaged) {
      journal.state = "damaged";
      journal.text = "damaged (" + survey.why + "): the door refuses " + list + " until the sysop puts it right";
      // Kept apart from the text as well, so that a script gets the bare reason under its own key.
      journal.why = survey.why;
      report.waiting.push_back(journal);
    } else if (survey.journal.link) {
      // Looked at only when the survey found the journal neither present nor damaged.
      journal.state = "link";
      journal.text = "a symbolic link, no journal: the next run removes it";
      report.waiting.push_back(journal);
    }
    // Tested apart from the journal, so a list can have both reported.
    if (survey.journalTemp.kind != platform::NameKind::None) {
      report.waiting.push_back({JournalTempName(survey.kind), list, survey.journalTemp.path, "temporary",
                                "a journal never put in place: the next run removes it", false, {}, ""});
    }
    // A backup is reported only when there is no journal at all. Beside a present or damaged one
    // it is not listed, since the journal's own entry covers the case. A link under the backup's
    // name is left out too.
    if (survey.backup.kind != platform::NameKind::None && !survey.backup.link &&
        survey.state == JournalState::Absent) {
      report.waiting.push_back({BackupFileName(survey.kind), list, survey.backup.path, "backup",
                                "a backup that no journal explains: it stops redemptions from " + list +
                                    " until the sysop compares the two and deletes the wrong one",
                                false, {}, ""});
    }
  }
}

// Text with the blanks at its end taken off.
std::string TrimmedRight(std::string_view text) {
  // Takes off spaces only, not tabs. Text that is all spaces, such as an empty name column, comes
  // out empty.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

// The last attempts and repairs of the log: lines whose result column
// holds a result the door writes.
void ReadLogEnd(Report& report) {
  // Kept in the report even when the log is missing, since PlainReport shows its path and, when
  // there are no lines, its state.
  report.log = SurveyFile(kLogName);
  if (!FileFound(report.log)) return;
  static const std::string_view kResults[] = {"VALID", "INVALID", "RETURNED", "SPENT"};
  // 32 + 9 = 41: the name fills offsets 0 to 31, the ID 32 to 40.
  constexpr size_t kResultAt = kLogNameWidth + kLogIdWidth;
  // Keeps up to 80 bytes of a line, which leaves 39 for the result after the first 41.
  WalkListLines(report.log.resolved, 80, [&](const ListLine& line) {
    // A line of 41 bytes or fewer has nothing in the result column. Passing it over here also
    // keeps substr from throwing on a start beyond the end.
    if (line.head.size() <= kResultAt) return;
    const std::string_view result = line.head.substr(kResultAt);
    bool counts = false;
    // Matches at the start of the column only, so "INVALID" is not taken for "VALID", while
    // "RETURNED $10" and "SPENT    $25" match whatever amount follows.
    for (const std::string_view known : kResults) counts = counts || result.rfind(known, 0) == 0;
    if (!counts) return;
    report.redemptions.push_back({TrimmedRight(line.head.substr(0, kLogNameWidth)),
                                  TrimmedRight(line.head.substr(kLogNameWidth, kLogIdWidth)),
                                  TrimmedRight(result)});
    // Keeps a sliding window of the newest lines: the eleventh pushes out the first. The log is
    // read once, front to back, with at most 11 lines held.
    if (report.redemptions.size() > kReportLogLines) report.redemptions.pop_front();
  });
}

// The order of steps counts: the lines are read first, then each list is sorted and made free of
// repeats, then the two are compared, and only then are the keys let go.
Report MakeReport() {
  Report report;
  report.directory = ReportPath(".");
  // Takes off the "/." that asking for "." can leave at the end: "/door/." becomes "/door". A bare
  // "/." is left as it is, as cutting it would leave nothing.
  if (report.directory.size() > 2 && report.directory.compare(report.directory.size() - 2, 2, "/.") == 0) {
    report.directory.resize(report.directory.size() - 2);
  }
  const ListKind kinds[] = {ListKind::Ten, ListKind::TwentyFive};
  for (int i = 0; i < 2; ++i) {
    report.files[i].name = ListFileName(kinds[i]);
    report.files[i].kind = kinds[i];
    report.files[i + 2].name = DeliveredFileName(kinds[i]);
    report.files[i + 2].kind = kinds[i];
  }
  // The last argument is true for files 0 and 1, the lists, which makes ReadLines store their
  // keys.
  for (int i = 0; i < 4; ++i) ReadLines(report, report.files[i], i < 2);
  FindRepeated(report, report.files[0]);
  FindRepeated(report, report.files[1]);
  FindInBoth(report, report.files[0].keys, report.files[1].keys);
  // Swapping with an empty vector gives the memory back; clear() would keep it reserved while the
  // journals and the log are read.
  for (int i = 0; i < 2; ++i) std::vector<uint64_t>().swap(report.files[i].keys);
  FindWaiting(report);
  ReadLogEnd(report);
  return report;
}

// ---- plain text

std::string IdsText(uint64_t ids) { return std::to_string(ids) + (ids == 1 ? " ID" : " IDs"); }

// A list's or a delivery's line: its name, its count, its path and state.
std::string FileText(const LinesFile& file) {
  // The count is for a file read to its end, or one that is missing; for the others a number would
  // mislead.
  const std::string count = file.read ? IdsText(file.ids) : "not read";
  std::string state = SurveyState(file.survey);
  if (file.error != platform::kDosOk) state += ", a read failed (error " + NumberText(file.error) + ")";
  return "  " + PadRight(file.name, 13) + " " + PadRight(count, 12) + " " + file.survey.path + ": " + state;
}

// Gives the line that follows a cut list: 25 found and 20 shown give "  and 5 more". It brings its
// own line end, so it adds no blank line when all were shown.
std::string MoreText(uint64_t count, size_t shown) {
  return count > shown ? "  and " + std::to_string(count - shown) + " more\n" : "";
}

// Joins the reasons that apply with "; ", for example "lower-case letters; control bytes".
// ReadLines stores an entry only when at least one applies, so the text is not empty.
std::string UntypableWhy(const Untypable& odd) {
  std::vector<std::string> why;
  if (odd.lowerCase) why.push_back("lower-case letters");
  if (odd.control) why.push_back("control bytes");
  // Shows the 7 characters that are looked up, since the sysop may take the whole line for the ID.
  if (odd.tooLong) {
    why.push_back("longer than 7 characters (" + std::to_string(odd.length) + "): only " +
                  ShownBytes(odd.text.substr(0, kEntry)) + " is looked up");
  }
  std::string text;
  for (const std::string& part : why) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// Builds the whole text in memory, in fixed sections. Those that can be empty say "none" or show a
// count of 0, so the sysop sees that they were looked at.
std::string PlainReport(const Report& report) {
  std::string out = "morven --report: the door's files in " + report.directory + "; nothing is changed.\n";
  out += "\nID lists\n";
  for (int i = 0; i < 2; ++i) out += FileText(report.files[i]) + "\n";
  out += "\nIDs in both lists: " + std::to_string(report.inBothCount) + "\n";
  for (const std::string& id : report.inBoth) out += "  " + ShownBytes(id) + "\n";
  out += MoreText(report.inBothCount, report.inBoth.size());
  out += "\nIDs standing twice in one list: " + std::to_string(report.repeatedCount) + "\n";
  for (const Repeated& r : report.repeated) {
    // IDs go through ShownBytes because a list may hold control bytes, which would otherwise go to
    // the terminal as they are.
    out += "  " + r.list + ": " + ShownBytes(r.id) + ", " + std::to_string(r.times) + " times\n";
  }
  out += MoreText(report.repeatedCount, report.repeated.size());
  out += "\nEntries no caller can type: " + std::to_string(report.untypableCount) + "\n";
  for (const Untypable& odd : report.untypable) {
    out += "  " + odd.file + " line " + std::to_string(odd.line) + ": " + ShownBytes(odd.text) +
           (odd.length > odd.text.size() ? "..." : "") + " (" + UntypableWhy(odd) + ")\n";
  }
  out += MoreText(report.untypableCount, report.untypable.size());
  out += "\nDeliveries waiting\n";
  bool delivered = false;
  for (int i = 2; i < 4; ++i) {
    const LinesFile& file = report.files[i];
    // Passes over a delivery with no trace, by the same test as ReadLines. One that is there but
    // cannot be read is still listed, with its state.
    if (file.survey.kind == platform::NameKind::None && file.survey.twins.empty() && !file.survey.link) continue;
    out += FileText(file) + "\n";
    delivered = true;
  }
  if (!delivered) out += "  none\n";
  out += "\nJournals waiting\n";
  for (const Waiting& w : report.waiting) out += "  " + PadRight(w.name, 13) + " " + w.path + ": " + w.text + "\n";
  if (report.waiting.empty()) out += "  none\n";
  out += "\nLast redemptions (the last " + std::to_string(kReportLogLines) + " attempts and repairs in " +
         report.log.path + ")\n";
  for (const Redemption& r : report.redemptions) {
    out += "  " + PadRight(ShownBytes(r.caller), 32) + " " + PadRight(ShownBytes(r.id), 8) + " " +
           ShownBytes(r.result) + "\n";
  }
  // Tells a log without results from one that could not be found or used; the second adds the
  // log's state.
  if (report.redemptions.empty()) out += FileFound(report.log) ? "  none\n" : "  none: " + SurveyState(report.log) + "\n";
  return out;
}

// ---- JSON

std::string Json(std::string_view text) { return JsonString(text); }
std::string JsonPath(const std::string& path) { return JsonString(path, true); }

// Write turns one item into finished JSON and must return a std::string, as the comma or empty
// literal before it is joined with +. No items give "[]".
template <typename Item, typename Write>
std::string JsonArray(const std::vector<Item>& items, Write write) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + write(items[i]);
  return out + "]";
}

// A null under "ids" means the count is not known; 0 means a missing file or one without entries.
std::string JsonFile(const LinesFile& file) {
  return "{\"name\": " + Json(file.name) + ", \"kind\": " + Json(AmountText(file.kind)) +
         ", \"path\": " + JsonPath(file.survey.path) + ", \"state\": " + JsonPath(SurveyState(file.survey)) +
         ", \"ids\": " + (file.read ? std::to_string(file.ids) : "null") + "}";
}

// The keys after "text" depend on the entry: the operation's details for a sound journal, "why"
// for a damaged one. A script must expect them to be absent.
std::string JsonWaiting(const Waiting& w) {
  std::string out = "{\"name\": " + Json(w.name) + ", \"list\": " + Json(w.list) + ", \"path\": " +
                    JsonPath(w.path) + ", \"state\": " + Json(w.state) + ", \"text\": " + JsonPath(w.text);
  if (w.sound) {
    const Journal& journal = w.journal;
    const bool merge = journal.operation == JournalOperation::Merge;
    out += ", \"operation\": " + Json(merge ? "merge" : "redemption") + ", \"stage\": " +
           Json(StageName(journal.stage));
    // A merge names the delivery it takes in; a redemption has an ID and a caller instead.
    if (merge) {
      out += ", \"delivery\": " + JsonPath(platform::ShownName(journal.fileName));
    } else {
      // A negative record number stands for no user record and is written as null, so a script
      // does not take it for a real one.
      out += ", \"id\": " + Json(journal.id) + ", \"caller\": " + Json(journal.callerName) +
             ", \"userRecord\": " + (journal.userRecord >= 0 ? std::to_string(journal.userRecord) : "null");
    }
  }
  if (!w.why.empty()) out += ", \"why\": " + JsonPath(w.why);
  return out + "}";
}

// Holds the same findings as PlainReport. The key names and the shape are what scripts read, so a
// change here can break them.
std::string JsonReport(const Report& report) {
  std::string out = "{\n";
  out += "  \"directory\": " + JsonPath(report.directory) + ",\n";
  // Lets a script see that a list was cut: its count is then above this number.
  out += "  \"shownAtMost\": " + std::to_string(kReportShown) + ",\n";
  // JsonArray takes a vector, so the array is copied in halves. The copies are small, as
  // MakeReport has already emptied the keys.
  const std::vector<LinesFile> lists(report.files, report.files + 2);
  const std::vector<LinesFile> deliveries(report.files + 2, report.files + 4);
  out += "  \"lists\": " + JsonArray(lists, JsonFile) + ",\n";
  out += "  \"inBothLists\": {\"count\": " + std::to_string(report.inBothCount) +
         ", \"ids\": " + JsonArray(report.inBoth, [](const std::string& id) { return Json(id); }) + "},\n";
  out += "  \"twiceInOneList\": {\"count\": " + std::to_string(report.repeatedCount) + ", \"ids\": " +
         JsonArray(report.repeated,
                   [](const Repeated& r) {
                     return "{\"list\": " + Json(r.list) + ", \"id\": " + Json(r.id) +
                            ", \"times\": " + std::to_string(r.times) + "}";
                   }) +
         "},\n";
  out += "  \"untypable\": {\"count\": " + std::to_string(report.untypableCount) + ", \"entries\": " +
         JsonArray(report.untypable,
                   [](const Untypable& odd) {
                     std::vector<std::string> why;
                     // Short fixed words, one array item for each reason, so that a script can
                     // compare them; the plain report words them for a reader.
                     if (odd.lowerCase) why.push_back("lower case");
                     if (odd.control) why.push_back("control bytes");
                     if (odd.tooLong) why.push_back("longer than 7");
                     return "{\"file\": " + Json(odd.file) + ", \"line\": " + std::to_string(odd.line) +
                            ", \"text\": " + Json(odd.text) + ", \"length\": " + std::to_string(odd.length) +
                            ", \"why\": " + JsonArray(why, [](const std::string& w) { return Json(w); }) + "}";
                   }) +
         "},\n";
  // Unlike the plain report this gives both deliveries, the missing one too, so a script finds two
  // items in a fixed order.
  out += "  \"deliveries\": " + JsonArray(deliveries, JsonFile) + ",\n";
  out += "  \"journals\": " + JsonArray(report.waiting, JsonWaiting) + ",\n";
  // Copied out of the deque for JsonArray, oldest first as in the log.
  const std::vector<Redemption> last(report.redemptions.begin(), report.redemptions.end());
  out += "  \"lastRedemptions\": " +
         JsonArray(last,
                   [](const Redemption& r) {
                     return "{\"caller\": " + Json(r.caller) + ", \"id\": " + Json(r.id) +
                            ", \"result\": " + Json(r.result) + "}";
                   }) +
         "\n";
  return out + "}\n";
}

}  // namespace

// The report is gathered and laid out in full before the first byte is printed, so both forms show
// one and the same survey.
int RunReport(bool json) {
  const Report report = MakeReport();
  const std::string out = json ? JsonReport(report) : PlainReport(report);
  std::fputs(out.c_str(), stdout);
  // Output to a file or a pipe is buffered, so a full disk may show only at the flush. Doing it
  // here lets the exit code tell.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
