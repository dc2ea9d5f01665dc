// The check of the door's files, for the sysop. Each part reads what the run
// reads, by the run's own names and rules, but through calls that only
// look: records are read from files opened for reading, journals are read
// and never settled, a lock is tried without waiting on a file opened as it
// is (never made) and let go at once, and a link at one of the door's own
// names is told of, not removed.
#include "app/check_tool.h"

#include <cstdio>
#include <string>
#include <vector>

#include "accounts/list_files.h"
#include "accounts/list_journal.h"
#include "accounts/list_lines.h"
#include "accounts/renegade_records.h"
#include "app/door_config.h"
#include "app/file_survey.h"
#include "app/list_survey.h"
#include "app/node_presence.h"
#include "app/running_doors.h"
#include "app/shared_tree.h"
#include "app/shown_text.h"
#include "app/validation_log.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "door/drop_file.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/fossil.h"
#include "platform/lock_wait.h"
#include "platform/system_log.h"

namespace {


// What would stop a redemption, each with what mends it.
std::vector<std::string> problems;

void Problem(const std::string& what, const std::string& mend) { problems.push_back(what + "; mend: " + mend + "."); }

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

void Heading(const char* title) {
  std::fputc('\n', stdout);
  Print(title);
}

// One file's line: its name as the door knows it, its Linux path and state.
void FileLine(const std::string& label, const FileSurvey& survey, const std::string& state) {
  Print("  " + PadRight(label, 13) + " " + survey.path + ": " + state);
}

// The common problems of a file the run must read: letter-case twins, no
// regular file, one that cannot be read, one that the run must write and
// that is read-only.
void FileProblems(const std::string& label, const FileSurvey& survey, bool written) {
  if (!survey.twins.empty()) {
    Problem(label + " has letter-case twins and no exact name (" + survey.twins + "), and the door refuses it",
            "keep one of them under the name " + label);
    return;
  }
  if (survey.kind == platform::NameKind::Directory || survey.kind == platform::NameKind::Other) {
    Problem(label + " at " + survey.path + " is no regular file", "put the file there in its place");
    return;
  }
  if (survey.kind != platform::NameKind::File) return;
  if (survey.error != platform::kDosOk) {
    Problem(label + " at " + survey.path + " cannot be read (error " + NumberText(survey.error) + ")",
            "give the door's user the permission to read it");
  } else if (written && survey.readOnly) {
    Problem(label + " at " + survey.path + " is read-only, and the door must change it",
            "give it its write permission back (chmod u+w)");
  }
}

// Reads the first bytes of a file opened for reading only; false when it
// cannot be opened or is shorter.
bool ReadStart(const std::string& resolved, void* data, uint16_t size) {
  platform::FileService& files = platform::Files();
  platform::DosHandle handle = -1;
  if (files.Open(resolved.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle) != platform::kDosOk) {
    return false;
  }
  uint16_t got = 0;
  bool whole = true;
  while (got < size && whole) {
    uint16_t done = 0;
    whole = files.Read(handle, static_cast<char*>(data) + got, static_cast<uint16_t>(size - got), done) ==
                platform::kDosOk &&
            done > 0;
    got = static_cast<uint16_t>(got + done);
  }
  files.Close(handle);
  return got == size;
}

// What a lock try found.
enum class LockFound : uint8_t { Missing, Free, Held, Link, ReadOnly, Unusable };

// Tries the lock without waiting, on the file opened for reading and
// writing as it stands: never made, never through a link, and let go at
// once by closing it.
LockFound TryLock(const FileSurvey& survey, uint32_t offset, uint32_t length, uint16_t& error) {
  error = platform::kDosOk;
  if (survey.link) return LockFound::Link;
  if (survey.kind == platform::NameKind::None) return LockFound::Missing;
  if (survey.kind != platform::NameKind::File) return LockFound::Unusable;
  if (survey.readOnly) return LockFound::ReadOnly;
  platform::FileService& files = platform::Files();
  platform::DosHandle handle = -1;
  error = files.Open(survey.resolved.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk) return LockFound::Unusable;
  error = files.TryLockRange(handle, offset, length);
  files.Close(handle);
  if (error == platform::kDosLockViolation) return LockFound::Held;
  return error == platform::kDosOk ? LockFound::Free : LockFound::Unusable;
}

// What a lock guards, for the lines of a lock try.
struct LockedThing {
  std::string label;    // the file's name as the door knows it
  std::string subject;  // what is held, for a problem
  std::string part;     // the part of the file, before the state; may be empty
  std::string holdsUp;  // what waits while it is held
};

// Tells what a lock try found, with the problem a held lock is.
void LockLine(const LockedThing& thing, const FileSurvey& survey, uint32_t offset, uint32_t length) {
  const std::string& label = thing.label;
  uint16_t error = platform::kDosOk;
  const LockFound found = TryLock(survey, offset, length, error);
  std::string state;
  switch (found) {
    case LockFound::Missing: state = "free (no lock file yet; the first run makes it)"; break;
    case LockFound::Free: state = "free"; break;
    case LockFound::Held:
      state = "held by another process";
      Problem(thing.subject + " is held by another process, and " + thing.holdsUp + " waits for it",
              "wait for the door on the other node to finish, or end it if it is stuck (fuser -v " + survey.path +
                  " names the process)");
      break;
    case LockFound::Link: state = "not tried: a symbolic link stands there (the next run removes it)"; break;
    case LockFound::ReadOnly:
      state = "not tried: the file is read-only (the door gives it its write permission back)";
      break;
    case LockFound::Unusable: {
      const std::string why = error != platform::kDosOk ? "cannot be opened (error " + NumberText(error) + ")"
                                                        : "is " + SurveyState(survey);
      state = "not tried: it " + why;
      Problem(label + " at " + survey.path + " " + why + ", and the door cannot take its lock there",
              "remove what stands there; the door makes the lock file itself");
      break;
    }
  }
  Print("  " + PadRight(label, 13) + " " + survey.path + ": " + thing.part + state);
}

// The platform's settings, which a run checks before it reads anything.
void CheckSettings() {
  const std::string settings[] = {platform::ConsoleSettingProblem(), platform::DriveSettingProblem(),
                                  platform::FossilSettingProblem(), platform::LockWaitSettingProblem(),
                                  platform::SystemLogSettingProblem()};
  for (const std::string& problem : settings) {
    if (!problem.empty()) Problem(problem, "correct the setting where the BBS starts the door");
  }
}

// The drop file, read by the run's own reader into the door session.
bool CheckDropFile(const std::string& directory) {
  Heading("Drop file");
  const FileSurvey doorSys = SurveyFile(directory + kDoorSysName);
  const FileSurvey door32 = SurveyFile(directory + kDoor32SysName);
  ReadDropFile(directory);
  const bool read = doorSession.status != SessionStatus::FileNotFound;
  const bool fromDoorSys = FileFound(doorSys);
  FileLine(kDoorSysName, doorSys, SurveyState(doorSys) + (read && fromDoorSys ? " (the run reads it)" : ""));
  FileLine(kDoor32SysName, door32,
           SurveyState(door32) + (read && !fromDoorSys ? " (the run reads it)"
                                  : fromDoorSys       ? " (not read: DOOR.SYS is there)"
                                                      : ""));
  FileProblems(kDoorSysName, doorSys, false);
  if (!read) {
    Problem("No drop file can be read in " + doorSys.path.substr(0, doorSys.path.rfind('/') + 1),
            "give the directory of DOOR.SYS as the BBS writes it, and check DOS_DRIVE_x for its drive");
    return false;
  }
  if (doorSession.status != SessionStatus::Ok) {
    Problem("The drop file " + (fromDoorSys ? doorSys.path : door32.path) + " is refused as it stands",
            "have the BBS write it again (a line that must hold a number does not)");
  }
  return true;
}

// How MORVEN.DAT stands for a run.
enum class ConfigFound : uint8_t {
  None,   // it cannot be opened: the run takes the door as not configured
  Short,  // it opens but is cut short: the run stops with a file error
  Read,
};

// MORVEN.DAT into the run's configuration.
ConfigFound CheckConfig() {
  Heading("Configuration");
  const FileSurvey config = SurveyFile(kConfigName);
  FileLine(kConfigName, config, SurveyState(config));
  FileProblems(kConfigName, config, false);
  if (!FileFound(config)) {
    if (config.kind == platform::NameKind::None && config.twins.empty()) {
      Problem("MORVEN.DAT is missing, so the door is not configured",
              "start the door once at the local console (a drop file with COM0:) and set A, B and C");
    }
    return ConfigFound::None;
  }
  if (!ReadStart(config.resolved, &doorConfig, kDoorConfigSize)) {
    Problem("MORVEN.DAT holds " + std::to_string(config.size) + " bytes instead of " +
                NumberText(kDoorConfigSize),
            "delete it and configure the door again at the local console");
    return ConfigFound::Short;
  }
  Print("  path of RENEGADE.DAT: " + ShownBytes(doorConfig.renegadePath.View()) + " (option A)");
  Print("  sysop level: " + NumberText(SysopLevel()) + " (option D)");
  return ConfigFound::Read;
}

// RENEGADE.DAT into the run's record of it; false when it cannot be read.
bool CheckRenegade() {
  const std::string name = RenegadeFileName();
  const FileSurvey renegade = SurveyFile(name);
  FileLine("RENEGADE.DAT", renegade, SurveyState(renegade));
  FileProblems("RENEGADE.DAT", renegade, false);
  if (!FileFound(renegade)) {
    if (renegade.kind == platform::NameKind::None && renegade.twins.empty()) {
      Problem("RENEGADE.DAT is not at " + renegade.path,
              "set option A to the directory of RENEGADE.DAT as the BBS sees it, and DOS_DRIVE_x for its drive");
    }
    return false;
  }
  if (!ReadStart(renegade.resolved, &renegadeConfig, kRenegadeConfigSize)) {
    Problem("RENEGADE.DAT at " + renegade.path + " holds " + std::to_string(renegade.size) +
                " bytes, less than the " + NumberText(kRenegadeConfigSize) + " the door reads",
            "point option A at the RENEGADE.DAT of the BBS");
    return false;
  }
  return true;
}

// The two validation levels, with their descriptions.
void CheckLevels(bool configured, bool renegadeRead) {
  Heading("Validation levels");
  if (!configured) {
    Print("  none: MORVEN.DAT is not read");
    return;
  }
  const struct {
    char letter;
    const char* kind;
    const char* option;
  } levels[] = {{doorConfig.level10, "$10", "B"}, {doorConfig.level25, "$25", "C"}};
  for (const auto& level : levels) {
    const ValidationLevel* known = LevelOfLetter(renegadeConfig, level.letter);
    if (known == nullptr) {
      Print("  " + std::string(level.kind) + " IDs: no level set (option " + level.option + ")");
      Problem(std::string("No validation level is set for the ") + level.kind + " kind",
              std::string("set option ") + level.option + " in the configuration editor");
      continue;
    }
    Print("  " + std::string(level.kind) + " IDs grant level " + level.letter + ": " +
          (renegadeRead ? ShownBytes(known->description.View()) : "(RENEGADE.DAT is not read)") + " (option " +
          level.option + ")");
  }
}

// The caller's record in USERS.DAT, for the lock try; offset 0 and no
// path when there is none to try.
struct CallerRecord {
  FileSurvey users;
  uint32_t offset = 0;
  bool there = false;
};

// The caller of the drop file, and USERS.DAT with the caller's record.
CallerRecord CheckCaller(ConfigFound config, bool renegadeRead) {
  CallerRecord record;
  Heading("Caller");
  const DoorSession& session = doorSession;
  Print("  name: " + ShownBytes(session.callerName.View()));
  Print("  user record: " +
        (session.userRecordUnknown ? std::string("none given") : NumberText(session.userRecordNumber)));
  Print("  security level: " + NumberText(session.securityLevel));
  Print("  node: " + NumberText(session.nodeNumber) + ", " +
        (session.baudRate == 0 ? std::string("at the local console")
                               : "remote, at " + NumberText(session.baudRate) + " bps"));
  std::string editor;
  switch (config) {
    case ConfigFound::Read:
      editor = std::string(EditorOfferedTo(session.securityLevel, session.baudRate) ? "yes" : "no") + " (sysop level " +
               NumberText(SysopLevel()) + ")";
      break;
    case ConfigFound::None:
      editor = session.baudRate == 0 ? "it opens by itself, as there is no configuration"
                               : "no, and the caller is told the door is not configured";
      break;
    case ConfigFound::Short: editor = "no: the run stops on MORVEN.DAT"; break;
  }
  Print("  offered the configuration editor: " + editor);
  if (session.userRecordUnknown) {
    Problem("The drop file names no user record (DOOR.SYS line 26, DOOR32.SYS line 5)",
            "have the BBS write the caller's record number there");
  }
  if (!renegadeRead) return record;
  record.users = SurveyFile(UserFileName(renegadeConfig));
  const FileSurvey& users = record.users;
  const uint32_t records = users.size / kUserRecordSize;
  std::string state = SurveyState(users, false);
  if (FileFound(users)) {
    state += ", " + std::to_string(records) + " records";
    if (users.size % kUserRecordSize != 0) state += " and " + std::to_string(users.size % kUserRecordSize) + " bytes";
  }
  FileLine("USERS.DAT", users, state);
  FileProblems("USERS.DAT", users, true);
  if (users.kind == platform::NameKind::None && users.twins.empty()) {
    Problem("USERS.DAT is not at " + users.path,
            "check the data path in RENEGADE.DAT and DOS_DRIVE_x for its drive");
  }
  if (!FileFound(users)) return record;
  if (users.size % kUserRecordSize != 0) {
    Problem("USERS.DAT is not a whole number of " + NumberText(kUserRecordSize) + "-byte records",
            "point the door at the USERS.DAT of this version of Renegade");
    return record;
  }
  if (session.userRecordUnknown) return record;
  if (session.userRecordNumber < 0 || static_cast<uint32_t>(session.userRecordNumber) >= records) {
    Problem("The caller's user record " + NumberText(session.userRecordNumber) + " is not in USERS.DAT, which holds " +
                std::to_string(records) + " records",
            "check the record number the BBS writes into the drop file");
    return record;
  }
  record.offset = static_cast<uint32_t>(UserRecordOffset(session.userRecordNumber));
  record.there = true;
  return record;
}

// A list's ID count: its lines that hold anything.
uint64_t CountIds(const FileSurvey& survey) {
  uint64_t ids = 0;
  if (FileFound(survey)) WalkListLines(survey.resolved, 0, [&](const ListLine& line) { ids += line.length > 0; });
  return ids;
}

std::string CountedState(const FileSurvey& survey, uint64_t ids) {
  std::string state = SurveyState(survey);
  if (FileFound(survey)) state += ", " + std::to_string(ids) + (ids == 1 ? " ID" : " IDs");
  if (survey.kind == platform::NameKind::None && survey.twins.empty()) state += " (holds no ID)";
  return state;
}

// A name of the door's own beside a list or the log, and what stands there.
void OwnNameLine(const std::string& label, const FileSurvey& survey) {
  std::string state = SurveyState(survey);
  if (survey.link) state += " (never followed: the next run removes it)";
  FileLine(label, survey, state);
}

// The lists, the deliveries, and what stands beside the lists.
void CheckLists(std::vector<ListSurvey>& surveys) {
  Heading("ID lists");
  uint64_t ids = 0;
  for (const ListKind kind : {ListKind::Ten, ListKind::TwentyFive}) {
    surveys.push_back(SurveyList(kind));
    const ListSurvey& survey = surveys.back();
    const uint64_t listed = CountIds(survey.list);
    ids += listed;
    FileLine(ListFileName(kind), survey.list, CountedState(survey.list, listed));
    FileProblems(ListFileName(kind), survey.list, true);
    const std::string deliveredName = DeliveredFileName(kind);
    const FileSurvey delivered = SurveyFile(deliveredName);
    const uint64_t deliveredIds = CountIds(delivered);
    ids += deliveredIds;
    const size_t before = problems.size();
    if (!delivered.twins.empty()) {
      Problem(deliveredName + " has letter-case twins and no exact name (" + delivered.twins +
                  "); neither is merged",
              "keep one of them under the name " + deliveredName);
    } else if (delivered.kind == platform::NameKind::Directory || delivered.kind == platform::NameKind::Other) {
      Problem(deliveredName + " at " + delivered.path + " is no regular file, and no run can merge it",
              "remove it");
    } else if (FileFound(delivered) && delivered.readOnly) {
      Problem(deliveredName + " at " + delivered.path +
                  " is read-only: the door could not delete it once merged, so it waits unmerged",
              "give it its write permission back (chmod u+w)");
    } else if (delivered.kind == platform::NameKind::File && delivered.error != platform::kDosOk) {
      Problem(deliveredName + " at " + delivered.path + " cannot be read (error " + NumberText(delivered.error) + ")",
              "give the door's user the permission to read it");
    }
    const bool merged = FileFound(delivered) && problems.size() == before;
    FileLine(deliveredName, delivered,
             delivered.kind == platform::NameKind::None && delivered.twins.empty()
                 ? SurveyState(delivered) + " (nothing to merge)"
                 : CountedState(delivered, deliveredIds) + (merged ? ", merged by the next run" : ", not merged"));
  }
  if (ids == 0) {
    Problem("No ID can be redeemed: the lists and the deliveries hold none",
            "put the IDs you sell into ZUNA10.TXT and ZUNA25.TXT");
  }
  Heading("Beside the lists (the door's own files)");
  for (const ListSurvey& survey : surveys) {
    if (!survey.placed) {
      Print("  " + ListFileName(survey.kind) + ": not looked for, as the list's name is refused");
      continue;
    }
    OwnNameLine(JournalFileName(survey.kind), survey.journal);
    OwnNameLine(JournalTempName(survey.kind), survey.journalTemp);
    OwnNameLine(BackupFileName(survey.kind), survey.backup);
    OwnNameLine(LockFileName(survey.kind), survey.lock);
  }
}

// The log and its lock file beside the file it leads to.
FileSurvey CheckLog() {
  Heading("Log");
  const FileSurvey log = SurveyFile(kLogName);
  std::string state = SurveyState(log);
  if (log.kind == platform::NameKind::None && log.twins.empty()) state += " (the first attempt makes it)";
  FileLine(kLogName, log, state);
  FileProblems(kLogName, log, true);
  if (!log.twins.empty() || log.error != platform::kDosOk) return FileSurvey{};
  const FileSurvey lock = SurveyFile(platform::SiblingName(log.resolved, kLogLockName));
  OwnNameLine(kLogLockName, lock);
  return lock;
}

// Journals waiting beside the lists, and backups no journal explains.
void CheckJournals(const std::vector<ListSurvey>& surveys) {
  Heading("Journals waiting");
  bool any = false;
  for (const ListSurvey& survey : surveys) {
    const std::string list = ListFileName(survey.kind);
    if (!survey.placed) {
      any = true;
      Print("  " + list + ": not looked for, as the list's name is refused");
      continue;
    }
    const std::string journal = JournalFileName(survey.kind);
    if (survey.state == JournalState::Present) {
      any = true;
      Print("  " + journal + ": " + JournalText(survey.read) + " (stage " + StageName(survey.read.stage) + ")");
    } else if (survey.state == JournalState::Damaged) {
      any = true;
      Print("  " + journal + ": damaged (" + survey.why + ")");
      Problem(survey.journal.path + " is damaged (" + survey.why + "), so the door refuses " + list,
              "where " + survey.backup.path +
                  " is there it holds the list as it stood before the change; put the right list in place, then "
                  "delete the journal");
    } else if (survey.journal.link) {
      any = true;
      Print("  " + journal + ": a symbolic link, no journal; the next run removes it");
    }
    if (survey.journalTemp.kind != platform::NameKind::None) {
      any = true;
      if (survey.journalTemp.link || survey.journalTemp.kind == platform::NameKind::File) {
        Print("  " + JournalTempName(survey.kind) + ": a journal never put in place; the next run removes it");
      } else {
        Print("  " + JournalTempName(survey.kind) + ": no regular file");
        Problem(survey.journalTemp.path + " is no regular file, so the door refuses " + list, "remove it");
      }
    }
    const bool journalStands = survey.state != JournalState::Absent;
    if (survey.backup.kind != platform::NameKind::None && !survey.backup.link && !journalStands) {
      any = true;
      Print("  " + BackupFileName(survey.kind) + ": a backup that no journal explains");
      Problem(survey.backup.path + " is left from an update that did not finish, and stops redemptions from " +
                  list,
              "compare it with " + list + " and delete the wrong one");
    }
  }
  if (!any) Print("  none");
}

// The locks as they are held now.
void CheckLocks(const std::vector<ListSurvey>& surveys, const FileSurvey& logLock, const CallerRecord& caller) {
  Heading("Locks held now");
  // A read-only USERS.DAT is a problem of its own, and no lock can be tried
  // on a file opened for reading only.
  if (caller.there && !caller.users.readOnly) {
    const std::string record = "record " + NumberText(doorSession.userRecordNumber);
    LockLine({"USERS.DAT", "The caller's " + record + " in USERS.DAT", "the caller's " + record + ": ",
              "the caller's upgrade"},
             caller.users, caller.offset, kUserRecordSize);
  }
  for (const ListSurvey& survey : surveys) {
    if (!survey.placed) continue;
    const std::string lock = LockFileName(survey.kind);
    LockLine({lock, lock, "", "a redemption from " + ListFileName(survey.kind)}, survey.lock, 0, 1);
  }
  if (!logLock.path.empty()) LockLine({kLogLockName, kLogLockName, "", "every attempt's log line"}, logLock, 0, 1);
}

// Another door serving the same node now: a run holds its node number's
// byte of MORVEN.LCK, whichever drop-file directory it was given, and the
// processes given this node's directory show in /proc.
// The shared file systems under the door's files: no problem in itself,
// but the sysop must know which client settings keep nodes on several
// machines safe there.
void CheckSharedTree(bool renegadeRead) {
  const std::vector<SharedPlace> places = SharedPlaces(renegadeRead ? UserFileName(renegadeConfig) : "");
  if (places.empty()) return;
  Heading("Shared file systems");
  for (const SharedPlace& place : places) Print("  " + SharedPlaceText(place));
}

void CheckOtherDoors(const std::string& argument, bool dropFileRead) {
  Heading("Other doors on this node");
  const std::vector<RunningDoor> doors = DoorsOnSameNode(argument);
  if (dropFileRead) {
    const std::string node = NumberText(doorSession.nodeNumber);
    const FileSurvey nodeLock = SurveyFile(kNodeLockName);
    uint16_t error = platform::kDosOk;
    std::string state;
    switch (TryLock(nodeLock, NodeByte(doorSession.nodeNumber), 1, error)) {
      case LockFound::Missing: state = "free (no lock file yet; the first run makes it)"; break;
      case LockFound::Free: state = "free"; break;
      case LockFound::Held:
        state = "held: a door is running on node " + node;
        // A door found below is the same one, and its problem says so.
        if (doors.empty()) {
          Problem("A door is running on node " + node + " now (it holds the node's byte of " + kNodeLockName +
                      "), and a run started beside it is warned of it",
                  "let the call on node " + node + " end, or give every node a number of its own in its drop file");
        }
        break;
      case LockFound::Link: state = "not tried: a symbolic link stands there (the next run removes it)"; break;
      case LockFound::ReadOnly: state = "not tried: the file is read-only"; break;
      case LockFound::Unusable: state = "not tried: it is " + SurveyState(nodeLock); break;
    }
    Print("  " + PadRight(kNodeLockName, 13) + " " + nodeLock.path + ": node " + node + ": " + state);
  }
  if (doors.empty()) Print("  no other door process for this drop file");
  for (const RunningDoor& door : doors) {
    const std::string where = door.directory.empty() ? "" : ", in " + door.directory;
    const std::string how = door.settingsHidden ? " (the same argument; its settings cannot be read)" : "";
    Print("  process " + std::to_string(door.pid) + ": morven " + ShownBytes(door.argument) + where + how);
    Problem("Another door (process " + std::to_string(door.pid) + ") is running for this node's drop file" + how,
            "let it end with its caller, or end it (kill " + std::to_string(door.pid) +
                ") if it is left from an earlier call");
  }
}

}  // namespace

int RunCheck(const std::string& argument) {
  problems.clear();
  const std::string directory = WithTrailingBackslash(argument);
  Print("morven --check " + ShownBytes(argument) + ": what a run would read, as it stands now; nothing is changed.");
  CheckSettings();
  const bool dropFileRead = CheckDropFile(directory);
  const ConfigFound config = CheckConfig();
  const bool renegadeRead = config == ConfigFound::Read && CheckRenegade();
  CheckLevels(config == ConfigFound::Read, renegadeRead);
  CallerRecord caller;
  if (dropFileRead) {
    caller = CheckCaller(config, renegadeRead);
  } else {
    Heading("Caller");
    Print("  not known: no drop file can be read");
  }
  std::vector<ListSurvey> surveys;
  CheckLists(surveys);
  const FileSurvey logLock = CheckLog();
  CheckJournals(surveys);
  CheckLocks(surveys, logLock, caller);
  CheckOtherDoors(argument, dropFileRead);
  CheckSharedTree(renegadeRead);
  std::fputc('\n', stdout);
  if (problems.empty()) {
    Print("No problems: a redemption would work.");
  } else {
    Print(NumberText(static_cast<int32_t>(problems.size())) +
          (problems.size() == 1 ? " problem" : " problems") + ", each with what mends it:");
    for (const std::string& problem : problems) Print("  " + problem);
  }
  if (std::fflush(stdout) != 0) return kCheckProblemsExit;
  return problems.empty() ? 0 : kCheckProblemsExit;
}
