// Killed runs of the door program and the disk a power cut leaves.
#include "crash_runs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "app/door_entry.h"
#include "tests/support/door_process.h"
#include "expected_upgrade.h"
#include "script_checks.h"

namespace reliability {

namespace {

// Also fixes which ID the merge scenario redeems: DeliveredId is asked for index kDelivery - 1,
// that is 9999, the last one of the delivery.
constexpr int kDelivery = 10000;

// The folders of a BBS that the door may change, relative to drive C.
const char* const kFolders[] = {"DOORS/MORVEN", "RG", "RG/DATA"};

// The screens' headings, as the test BBS writes them.
constexpr const char* kValid10Heading = "Your $10 subscription is active.";
constexpr const char* kValid25Heading = "Your $25 subscription is active.";
constexpr const char* kInvalidHeading = "Subscription ID not found.";

// Strips the drive C prefix only where a slash follows it, so with "/t/c" the path "/t/c/RG/X"
// becomes "RG/X" while "/t/c2/X" stays whole. A path outside drive C comes back unchanged. Folder
// names made here must match the spelling in kFolders, because DurableAfter looks them up by that
// text.
std::string Relative(const std::string& path, const std::string& driveC) {
  if (path.compare(0, driveC.size(), driveC) == 0 && path.size() > driveC.size() && path[driveC.size()] == '/') {
    return path.substr(driveC.size() + 1);
  }
  return path;
}

// A symbolic link is identified as itself, not as its target. Where the file system reports no
// birth time, both time fields are 0 and the inode number alone tells files apart.
bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return false;
  identity.inode = sx.stx_ino;
  identity.seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 0;
  identity.nanoseconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_nsec : 0;
  return true;
}

// The day after a date, by the C library's calendar.
void NextDay(int& year, int& month, int& day) {
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  // The day may run past the month's end, and timegm carries it over: 31 December gives day 32,
  // which becomes 1 January of the next year. Both conversions work in UTC, so no change to or
  // from summer time can shift the date.
  date.tm_mday = day + 1;
  date.tm_hour = 12;
  const std::time_t at = timegm(&date);
  std::tm next{};
  gmtime_r(&at, &next);
  year = next.tm_year + 1900;
  month = next.tm_mon + 1;
  day = next.tm_mday;
}

}  // namespace

std::vector<CrashScenario> CrashScenarios() {
  BbsPlan small;
  BbsPlan delivery;
  delivery.delivered10 = kDelivery;
  return {
      {"$10 ID", small, ActiveId(ListKind::Ten, 2)},
      {"$25 ID", small, ActiveId(ListKind::TwentyFive, 3)},
      {"invalid ID", small, kUnknownId},
      {"merge of 10^4 delivered IDs", delivery, DeliveredId(ListKind::Ten, kDelivery - 1)},
  };
}

std::string FileCallText(const FileCall& call, const std::string& driveC) {
  std::string text = call.call + " " + Relative(call.path, driveC);
  if (!call.second.empty()) text += " -> " + Relative(call.second, driveC);
  return text;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Granted10: return "granted $10";
    case Outcome::Granted25: return "granted $25";
    case Outcome::Invalid: return "INVALID";
    case Outcome::Problem: return "the problem line";
    case Outcome::NoResult: break;
  }
  return "no result screen";
}

std::vector<std::string> ShimEnvironment(const TestBbs& bbs, long killAt, const std::string& callsFile,
                                         const std::string& snapshots) {
  std::vector<std::string> environment = {std::string("LD_PRELOAD=") + MORVEN_CRASH_SHIM,
                                          "MORVEN_CRASH_ROOT=" + bbs.driveC()};
  // Without this variable the run is only counted, not killed; 0 and negative values both leave it
  // out.
  if (killAt > 0) environment.push_back("MORVEN_CRASH_KILL_AT=" + std::to_string(killAt));
  if (!callsFile.empty()) environment.push_back("MORVEN_CRASH_CALLS=" + callsFile);
  if (!snapshots.empty()) environment.push_back("MORVEN_CRASH_SNAPSHOTS=" + snapshots);
  return environment;
}

DoorRun RunRedemption(const TestBbs& bbs, const std::string& id, const std::vector<std::string>& environment) {
  return RunRedemptionOn(DoorLaunchOn(bbs, environment), id);
}

// Plays the caller up to the ID, waits for the door's end and then reads the outcome from the text
// received. A wait that fails skips the remaining keys but not Finish, so a killed door still gets
// its end, output and errors recorded. Only a door that did not start returns early, with the
// defaults of DoorRun.
DoorRun RunRedemptionOn(const doortest::DoorLaunch& launch, const std::string& id) {
  DoorRun run;
  doortest::DoorOnLink door;
  run.started = door.Start(launch);
  if (!run.started) return run;
  // A door killed on the way ends the link, which ends every wait at once.
  if (door.WaitForAfter(kContinueQuestion, 0, kStepBoundMs)) {
    door.Send("Y");
    if (door.WaitForAfter(kIdPrompt, 0, kStepBoundMs)) door.Send(id + "\r");
  }
  const int end = door.Finish(kEndBoundMs + kStepBoundMs);
  // Finish gives an exit code when it is 0 or more. A negative value means there was no exit, and
  // exitCode then keeps -1, so that it can't be taken for a clean 0.
  run.endedInBound = end != doortest::kKilledAtBound;
  run.exited = end >= 0;
  run.exitCode = end >= 0 ? end : -1;
  run.signal = door.Process().EndSignal();
  run.endText = door.Process().EndText();
  run.received = door.Received();
  run.errors = door.Errors();
  // Result headings count only after the checking text, so the same words on an earlier screen
  // don't pass for a result. When none of them follows, the outcome stays NoResult, as in a run
  // killed while checking.
  const size_t checking = run.received.find(kChecking);
  if (checking != std::string::npos) {
    if (run.received.find(kValid10Heading, checking) != std::string::npos) {
      run.outcome = Outcome::Granted10;
    } else if (run.received.find(kValid25Heading, checking) != std::string::npos) {
      run.outcome = Outcome::Granted25;
    } else if (run.received.find(kInvalidHeading, checking) != std::string::npos) {
      run.outcome = Outcome::Invalid;
    } else if (run.received.find(kProblemLine, checking) != std::string::npos) {
      run.outcome = Outcome::Problem;
    }
  } else if (run.received.find(kProblemLine) != std::string::npos) {
    // A problem on the way to the ID prompt (in a merge, say).
    run.outcome = Outcome::Problem;
  }
  return run;
}

// Reads the BBS as it is at this moment, so it has to be called before the next run changes the
// files. A problem line and a missing result both give an empty `shown`.
RunAfterCut AfterCutOf(const DoorRun& run, const TestBbs& bbs) {
  RunAfterCut after;
  after.endedNormally = run.endedInBound && run.exited && run.exitCode == 0;
  after.endText = run.endText;
  after.shown = run.outcome == Outcome::Granted10   ? "$10"
                : run.outcome == Outcome::Granted25 ? "$25"
                : run.outcome == Outcome::Invalid   ? "INVALID"
                                                    : "";
  after.after = ReadBbsState(bbs);
  return after;
}

// The run that ends the series is kept in the result too: a grant followed by INVALID gives two
// runs, and three grants with `most` at 3 give three. `made` is added to, not reset, so one
// counter can serve several calls.
std::vector<RunAfterCut> RunsUntilNoGrant(const TestBbs& bbs, const std::string& id, int& made, int most) {
  std::vector<RunAfterCut> runs;
  while (static_cast<int>(runs.size()) < most) {
    const DoorRun run = RunRedemption(bbs, id);
    ++made;
    runs.push_back(AfterCutOf(run, bbs));
    if (run.outcome != Outcome::Granted10 && run.outcome != Outcome::Granted25) break;
  }
  return runs;
}

std::string ChangedFiles(const BbsState& before, const BbsState& after) {
  std::string text;
  auto add = [&](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
  // The first pass finds new and changed files by their bytes, not their times, so a file
  // rewritten with the same content is not listed. Removed files need the second pass over the
  // earlier state.
  for (const auto& [name, bytes] : after.doorFiles) {
    const std::string* old = before.Door(name);
    if (old == nullptr) {
      add(name + " new (" + std::to_string(bytes.size()) + " bytes)");
    } else if (*old != bytes) {
      add(name + " changed (" + std::to_string(old->size()) + " -> " + std::to_string(bytes.size()) + " bytes)");
    }
  }
  for (const auto& [name, bytes] : before.doorFiles) {
    if (after.Door(name) == nullptr) add(name + " gone");
  }
  if (after.users != before.users) add("USERS.DAT changed");
  return text.empty() ? "nothing changed" : text;
}

std::vector<FileCall> ReadFileCalls(const std::string& file) {
  std::vector<FileCall> calls;
  std::string text;
  if (!ReadWholeFile(file, text)) return calls;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    FileCall call;
    // Fields are split at blanks, and a line with fewer than three of them or without a leading
    // number is dropped. The second path is read separately, since only some calls have one;
    // otherwise it stays empty.
    if (fields >> call.number >> call.call >> call.path) {
      fields >> call.second;
      calls.push_back(call);
    }
  }
  return calls;
}

DiskPicture TakeDiskPicture(const TestBbs& bbs) {
  DiskPicture picture;
  for (const char* folder : kFolders) {
    // The folder gets its entry before it is opened, so one that can't be read is still in the
    // picture, with no files.
    auto& entries = picture.folders[folder];
    const std::string path = bbs.driveC() + "/" + folder;
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) continue;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      const std::string file = path + "/" + name;
      struct stat st;
      // Leaves out ".", "..", links and subfolders; RG/DATA, for instance, is not an entry of RG
      // but a folder of the picture in its own right.
      if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      FileIdentity identity;
      if (!IdentityOf(file, identity)) continue;
      entries[name] = identity;
      ReadWholeFile(file, picture.bytes[identity]);
    }
    closedir(listing);
  }
  return picture;
}

// An "F" line is a file's fsync and a "D" line a folder's; the "E" lines after a "D" are that
// folder's entries and go to the latest record, so the order of lines matters. The bytes of a file
// are not loaded here, only the name of their copy, so the snapshots folder must still exist when
// DurableAfter runs.
std::vector<SyncRecord> ReadSyncRecords(const std::string& snapshots, const std::string& driveC) {
  std::vector<SyncRecord> records;
  std::string text;
  if (!ReadWholeFile(snapshots + "/index", text)) return records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "F") {
      SyncRecord record;
      std::string path;
      fields >> record.number >> record.identity.inode >> record.identity.seconds >> record.identity.nanoseconds >> path;
      record.path = Relative(path, driveC);
      record.dataFile = snapshots + "/" + std::to_string(record.number) + ".data";
      records.push_back(record);
    } else if (kind == "D") {
      SyncRecord record;
      std::string path;
      fields >> record.number >> path;
      record.folder = true;
      record.path = Relative(path, driveC);
      records.push_back(record);
    } else if (kind == "E" && !records.empty() && records.back().folder) {
      std::pair<std::string, FileIdentity> entry;
      fields >> entry.first >> entry.second.inode >> entry.second.seconds >> entry.second.nanoseconds;
      records.back().entries.push_back(entry);
    }
  }
  return records;
}

// Names and bytes become durable separately. Say a new file is fsynced at 3, renamed over X, and
// the folder fsynced at 5. Through 3 or 4, X still stands for the old file with its starting
// bytes, and the new bytes have no name; through 5, X has the new file's identity and with it the
// bytes kept at 3.
DiskPicture DurableAfter(const DiskPicture& start, const std::vector<SyncRecord>& syncs, long through) {
  DiskPicture durable;
  durable.folders = start.folders;
  std::map<FileIdentity, std::string> synced;
  for (const SyncRecord& record : syncs) {
    // Stopping here relies on the records being in ascending order of number.
    if (record.number > through) break;
    if (record.folder) {
      auto found = durable.folders.find(record.path);
      if (found == durable.folders.end()) continue;
      // A folder's fsync replaces its whole listing, so names that were removed or renamed away by
      // then disappear.
      found->second.clear();
      for (const auto& [name, identity] : record.entries) found->second[name] = identity;
    } else {
      ReadWholeFile(record.dataFile, synced[record.identity]);
    }
  }
  for (const auto& [folder, entries] : durable.folders) {
    for (const auto& [name, identity] : entries) {
      // The lookup goes by identity, not by name, so bytes synced under a temporary name follow
      // the file through a rename.
      if (const auto kept = synced.find(identity); kept != synced.end()) {
        durable.bytes[identity] = kept->second;
      } else if (const auto old = start.bytes.find(identity); old != start.bytes.end()) {
        durable.bytes[identity] = old->second;
      } else {
        durable.bytes[identity] = "";
      }
    }
  }
  return durable;
}

// Files written here are new ones with new identities, so a picture used for comparing identities
// afterwards has to be taken afresh.
bool WriteDiskPicture(const DiskPicture& picture, const TestBbs& bbs) {
  bool ok = true;
  for (const auto& [folder, entries] : picture.folders) {
    const std::string path = bbs.driveC() + "/" + folder;
    if (DIR* listing = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (const dirent* entry = readdir(listing)) {
        struct stat st;
        const std::string file = path + "/" + entry->d_name;
        if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(file);
      }
      closedir(listing);
      // Names are collected first, so that the folder doesn't change while it is being listed.
      // With `ok` last in the condition, one failure doesn't stop the remaining removals; the
      // writes below follow the same pattern.
      for (const std::string& name : names) ok = unlink(name.c_str()) == 0 && ok;
    }
    for (const auto& [name, identity] : entries) {
      const auto bytes = picture.bytes.find(identity);
      ok = WriteWholeFile(path + "/" + name, bytes == picture.bytes.end() ? std::string() : bytes->second) && ok;
    }
  }
  return ok;
}

// Index 0 of each list holds today's upgrade and index 1 tomorrow's, both worked out from the same
// untouched USERS.DAT. The date is read at this call, so the lists cover a single midnight after
// it.
Baseline MakeCrashBaseline(const BbsState& before) {
  Baseline baseline;
  baseline.before = before;
  int year, month, day;
  LocalToday(year, month, day);
  // A sweep that runs over midnight upgrades on the next day.
  for (int i = 0; i < 2; ++i) {
    baseline.usersAfter10.push_back(ExpectedUsers(before.users, TestBbs::Level(kLevel10), year, month, day));
    baseline.usersAfter25.push_back(ExpectedUsers(before.users, TestBbs::Level(kLevel25), year, month, day));
    NextDay(year, month, day);
  }
  return baseline;
}

}  // namespace reliability
