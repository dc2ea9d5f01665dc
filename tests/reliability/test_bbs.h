// A complete BBS in a fresh folder for whole runs of the door: drive C with
// the door directory (DOOR.SYS, MORVEN.DAT, the ID lists, delivered lists,
// the four screens in ANSI form, a log with an earlier entry) and Renegade's
// directory (RENEGADE.DAT, USERS.DAT). Every binary file is made here from
// the door's own record layouts, and every byte of USERS.DAT that the door
// has no business with holds a pattern, so that damage anywhere shows.
//
// The IDs of each list follow a scheme that says their list and kind by
// their first digit, so that a test can name them without reading files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "accounts/renegade_records.h"
#include "tests/support/door_process.h"
#include "tests/support/scratch_dir.h"
#include "tools/bbs_tree.h"

namespace reliability {

// What the BBS holds.
struct BbsPlan {
  int active10 = 6;      // IDs in ACTIVE10.DAT
  int active25 = 5;      // IDs in ACTIVE25.DAT
  int delivered10 = 3;   // IDs in ZUNA10.TXT; 0: no such file
  int delivered25 = 2;   // IDs in ZUNA25.TXT; 0: no such file
  bool sysopCaller = false;  // the caller's security level reaches the sysop level
  // TITLE.ANS of about this many bytes; 0 gives a short one.
  size_t titleBytes = 0;
};

// The caller of DOOR.SYS and the levels MORVEN.DAT grants.
inline constexpr const char* kCallerName = "TEST CALLER";
inline constexpr int32_t kCallerRecord = 1;
inline constexpr int kUserCount = 4;
inline constexpr char kLevel10 = 'B';
inline constexpr char kLevel25 = 'C';
inline constexpr int kSysopLevel = 250;

// The i-th ID (from 0) of ACTIVE10.DAT / ACTIVE25.DAT: "1" or "2" and six
// digits. Delivered IDs start with "3" ($10) or "4" ($25).
std::string ActiveId(ListKind kind, int i);
std::string DeliveredId(ListKind kind, int i);
// An ID that stands in no list.
inline constexpr const char* kUnknownId = "9999999";

// The door directory's name for the door's argument.
inline constexpr const char* kDoorArgument = bbs_tree::kDosDoorFolder;

// One BBS on disk, removed with its folder when the object goes.
class TestBbs {
 public:
  explicit TestBbs(const BbsPlan& plan = BbsPlan{});
  TestBbs(const TestBbs&) = delete;
  TestBbs& operator=(const TestBbs&) = delete;

  // False when some file could not be written.
  bool made() const { return made_; }
  const BbsPlan& plan() const { return plan_; }
  // The folder that stands for drive C (DOS_DRIVE_C).
  const std::string& driveC() const { return driveC_; }
  const std::string& doorDirectory() const { return door_; }
  std::string usersFile() const { return driveC_ + "/" + std::string(bbs_tree::kUsersFile); }
  // A level record as written into RENEGADE.DAT.
  static ValidationLevel Level(char letter);

 private:
  bool Write();

  BbsPlan plan_;
  doortest::ScratchDir root_;
  std::string driveC_;
  std::string door_;
  bool made_ = false;
};

// The door on the BBS as the BBS starts it for the caller of DOOR.SYS:
// on COM1 through its standard input and output (FOSSIL_COM1=stdio), with
// a headless console, and `extra` ("NAME=value") added to its settings.
doortest::DoorLaunch DoorLaunchOn(const TestBbs& bbs, const std::vector<std::string>& extra = {});

// Everything the door could change, as bytes: each regular file of the
// door directory by name (lock files left out: they hold nothing), and the
// two Renegade files. What is no regular file there is left out, never
// opened: a FIFO would hold the read up.
struct BbsState {
  std::map<std::string, std::string> doorFiles;
  std::string users;
  std::string renegade;

  // A door file's bytes, or nullptr when it is not there.
  const std::string* Door(const std::string& name) const;
};

BbsState ReadBbsState(const TestBbs& bbs);

// Bytes of a file; false when it cannot be read.
using bbs_tree::ReadWholeFile;
using bbs_tree::WriteWholeFile;

}  // namespace reliability
