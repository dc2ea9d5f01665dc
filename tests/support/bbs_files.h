// Renegade's files and the door's own, written for tests from the record
// layouts: RENEGADE.DAT with 26 known levels, USERS.DAT records whose every
// byte is known, MORVEN.DAT, DOOR.SYS, the ID lists and the four screens,
// laid out as a BBS keeps them on drive C.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/renegade_records.h"
#include "app/door_config.h"
#include "tests/support/scratch_dir.h"
#include "tools/bbs_tree.h"

namespace doortest {

// The description of a level of the test RENEGADE.DAT (0 to 25 characters;
// E has none, C and Z have the full 25).
std::string LevelDescription(char letter);

// RENEGADE.DAT with the given data path. Level i (letter A + i) has the
// grades 20 + i and 40 + i, the expiry grade 60 + i, the tag "TAG" and its
// letter, the addends 100 + i and 100000 + i, 30 + i expiry days, its own
// letter as letter flag and number flag i mod 24; the odd levels (B, D, ...)
// keep the user's other flags, the even ones replace them.
std::unique_ptr<RenegadeConfig> TestRenegadeConfig(std::string_view dataPath);

// Values that every test user starts with in the fields an upgrade changes.
constexpr uint8_t kUserFirstGrade = 5;
constexpr uint8_t kUserSecondGrade = 6;
constexpr uint8_t kUserExpiryGrade = 7;
constexpr uint16_t kUserWordTally = 65530;
constexpr uint32_t kUserLongTally = 4294967000u;
constexpr uint8_t kUserLetterFlags[4] = {0xA1, 0x5A, 0x0F, 0xF0};
constexpr uint8_t kUserNumberFlags[3] = {0x81, 0x42, 0x24};

// A user record whose unnamed bytes follow a pattern of its own record
// number, with the start values above, the tag "OLD" and the name in front.
UserRecord TestUser(int recordNumber, std::string_view name);

// MORVEN.DAT's record.
DoorConfig TestDoorConfig(std::string_view renegadePath, char level10, char level25, int16_t sysopLevel);

using bbs_tree::RecordBytes;

// The lines of DOOR.SYS that the door reads.
struct DropFile {
  int comPort = 1;        // 0: a local caller at the sysop's keyboard
  int node = 1;
  int baudRate = 19200;   // 0 for a local caller
  std::string name = "A CALLER";
  int securityLevel = 50;
  int secondsLeft = 3600;
  bool ansi = true;       // "GR" on line 20; plain text otherwise
  int userRecord = 1;     // counted from 0
};

// DOOR.SYS for the caller as a BBS writes it: 32 lines, each ended by CR LF.
std::string DropFileText(const DropFile& caller);

// The four screens, .ANS and .ASC, each a marker line that shows which file
// was shown.
std::string ScreenMarker(std::string_view name, bool ansi);
std::string ScreenFileText(std::string_view name, bool ansi);

// The ID lists every test BBS starts with.
inline constexpr std::string_view kActive10 = "1000001\r\n1000002\r\n2222222\r\n";
inline constexpr std::string_view kActive25 = "2500001\r\n2500002\r\nABC1234\r\n2222222\r\n";

// The names of the test BBS's users, record 0 first.
inline const std::vector<std::string>& TestUserNames() {
  static const std::vector<std::string> names = {"THE SYSOP", "A CALLER", "NODE TWO", "NODE THREE",
                                                 "NODE FOUR", "NODE FIVE", "NODE SIX", "NODE SEVEN"};
  return names;
}

// A complete BBS under a scratch directory: drive C is <root>/c, the door
// directory C:\DOORS\MORVEN, Renegade's directory C:\RG\ with RENEGADE.DAT,
// and its data directory C:\RG\DATA\ with USERS.DAT. The door finds them
// through DOS_DRIVE_C.
class TestBbs {
 public:
  TestBbs();
  bool Made() const { return made_; }

  const std::string& DriveC() const { return driveC_; }
  const std::string& DoorDir() const { return doorDir_; }
  std::string DoorFile(std::string_view name) const { return doorDir_ + "/" + std::string(name); }
  std::string RenegadeDat() const { return driveC_ + "/" + std::string(bbs_tree::kRenegadeFile); }
  std::string UsersDat() const { return driveC_ + "/" + std::string(bbs_tree::kUsersFile); }
  // The door's argument for the DOOR.SYS in the door directory.
  static constexpr const char* kDoorArgument = bbs_tree::kDosDoorFolder;

  // Writes everything: DOOR.SYS for the caller, MORVEN.DAT (path C:\RG\,
  // levels B and C, sysop level 200), RENEGADE.DAT, USERS.DAT with every
  // test user, the two lists and the screens.
  bool WriteAll(const DropFile& caller);
  bool WriteDropFile(const DropFile& caller, const std::string& directory);
  bool WriteDoorConfig(const DoorConfig& config);
  bool WriteScreens();
  // The users as written, and the whole file's bytes.
  const std::vector<UserRecord>& Users() const { return users_; }
  std::string UsersBytes() const;
  const RenegadeConfig& Renegade() const { return *renegade_; }

 private:
  ScratchDir root_;
  bool made_ = false;
  std::string driveC_;
  std::string doorDir_;
  std::unique_ptr<RenegadeConfig> renegade_;
  std::vector<UserRecord> users_;
};

}  // namespace doortest
