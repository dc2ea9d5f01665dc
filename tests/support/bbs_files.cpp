// The test BBS's records and files.
#include "tests/support/bbs_files.h"

#include <cstring>

#include "accounts/flag_sets.h"
#include "accounts/little_endian.h"

namespace doortest {

namespace {

// Builds a small BBS whose fields hold known values, mostly different for each level and user, so
// that a mixed-up record or field can be told. The TestBbs constructor makes the folders and keeps
// the Renegade configuration and the users in memory; WriteAll later turns them into bytes and
// writes the complete tree. WriteDropFile, WriteDoorConfig and WriteScreens each replace one part
// of it. The record and text builders do not depend on TestBbs and serve on their own as well.
constexpr const char* kDescriptions[kLevelCount] = {
    "New caller",       "Ten dollar subscriber", "Twenty-five dollar member", "Regular",
    "",                 "File uploader",         "Guest",                     "Helper",
    "Investigator",     "Junior co-sysop",       "Known caller",              "Long-time caller",
    "Moderator",        "Network node",          "Observer",                  "Patron",
    "Questionable",     "Restricted",            "Supporter",                 "Trial account",
    "Unverified",       "Verified",              "Writer",                    "Extended access",
    "Youth account",    "Co-sysop, full access!!!!",
};

// The four screens of the door directory.
const std::string kScreenNames[] = {"TITLE", "VALID10", "VALID25", "INVALID"};

}  // namespace

std::string LevelDescription(char letter) {
  // Guards the array index below; small letters are refused too.
  if (letter < 'A' || letter > 'Z') return "";
  return kDescriptions[letter - 'A'];
}

std::unique_ptr<RenegadeConfig> TestRenegadeConfig(std::string_view dataPath) {
  // Value-initialised: every byte not set below is 0.
  auto config = std::make_unique<RenegadeConfig>();
  config->dataPath = dataPath;
  for (int i = 0; i < kLevelCount; ++i) {
    ValidationLevel& level = config->levels[i];
    const char letter = static_cast<char>('A' + i);
    level.description = kDescriptions[i];
    // The three grades of a level lie 20 apart, so a swapped field shows: B has 21, 41 and 61.
    level.firstGrade = static_cast<uint8_t>(20 + i);
    level.secondGrade = static_cast<uint8_t>(40 + i);
    level.expiryGrade = static_cast<uint8_t>(60 + i);
    level.tag = std::string("TAG") + letter;
    StoreLittleEndian(level.wordAddend, static_cast<uint16_t>(100 + i));
    // Values from 100000 up do not fit in 16 bits, so a long addend cut to a word comes out wrong.
    StoreLittleEndian(level.longAddend, static_cast<uint32_t>(100000 + i));
    StoreLittleEndian(level.expiryDays, static_cast<uint16_t>(30 + i));
    SetLetterFlag(level.letterFlags, letter, true);
    // The remainder keeps the flag number within 0 to 23; Y and Z therefore share the flags of A
    // and B.
    SetNumberFlag(level.numberFlags, i % 24, true);
    // Both cases occur: A and C have the keep switches at 0, B and D at 1. WriteAll grants B and
    // C, so its two levels differ in this.
    level.keepLetterFlags = static_cast<uint8_t>(i % 2);
    level.keepNumberFlags = static_cast<uint8_t>(i % 2);
  }
  return config;
}

UserRecord TestUser(int recordNumber, std::string_view name) {
  UserRecord user;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&user);
  for (size_t offset = 0; offset < sizeof user; ++offset) {
    // The pattern goes in first, over every byte of the record, and the known fields are laid over
    // it; in the other order they would be lost. The step of 13 repeats a value only after 256
    // bytes, and each record starts 59 further on: record 0 at 7, record 1 at 66.
    bytes[offset] = static_cast<uint8_t>(recordNumber * 59 + offset * 13 + 7);
  }
  // The BBS keeps the user's name in front.
  BoundedText<36> nameField(name);
  // Copies the whole field, its length and unused characters included, so no pattern is left
  // inside it.
  std::memcpy(bytes, &nameField, sizeof nameField);
  // Only the length and the characters of the tag: the bytes after them
  // keep the pattern.
  user.tag.length = 3;
  // The tag has no closing zero; its length says where it ends.
  std::memcpy(user.tag.chars, "OLD", 3);
  user.firstGrade = kUserFirstGrade;
  user.secondGrade = kUserSecondGrade;
  user.expiryGrade = kUserExpiryGrade;
  StoreLittleEndian(user.wordTally, kUserWordTally);
  StoreLittleEndian(user.longTally, kUserLongTally);
  StoreLittleEndian(user.expiryDate, 0);
  // The constant's own size sets the count, so it must not be longer than the flag bytes of the
  // record.
  std::memcpy(user.letterFlags.bytes, kUserLetterFlags, sizeof kUserLetterFlags);
  std::memcpy(user.numberFlags.bytes, kUserNumberFlags, sizeof kUserNumberFlags);
  return user;
}

DoorConfig TestDoorConfig(std::string_view renegadePath, char level10, char level25, int16_t sysopLevel) {
  DoorConfig config{};
  config.renegadePath = renegadePath;
  config.level10 = level10;
  config.level25 = level25;
  // The cast keeps the bits of a negative level: -1 is stored as 0xFFFF.
  StoreLittleEndian(config.sysopLevel, static_cast<uint16_t>(sysopLevel));
  return config;
}

std::string DropFileText(const DropFile& caller) {
  const std::string lines[] = {
      "COM" + std::to_string(caller.comPort) + ":",
      std::to_string(caller.baudRate),
      "8",
      std::to_string(caller.node),
      "19200",
      "Y",
      "Y",
      "Y",
      "Y",
      caller.name,
      "Springfield, ST",
      "555 555-0100",
      "555 555-0101",
      "SECRET",
      std::to_string(caller.securityLevel),
      "12",
      "12/22/26",
      std::to_string(caller.secondsLeft),
      std::to_string(caller.secondsLeft / 60),
      caller.ansi ? "GR" : "NG",
      "25",
      "Y",
      "",
      "",
      "",
      std::to_string(caller.userRecord),
      "12/31/99",
      "0",
      "0",
      "0",
      "0",
      "0",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The marker tells from the door's output which file was shown: "<<TITLE IN ANSI>>" or "<<TITLE AS
// PLAIN TEXT>>".
std::string ScreenMarker(std::string_view name, bool ansi) {
  return "<<" + std::string(name) + (ansi ? " IN ANSI>>" : " AS PLAIN TEXT>>");
}

std::string ScreenFileText(std::string_view name, bool ansi) {
  if (!ansi) return ScreenMarker(name, false) + "\r\n";
  // The colour codes stand outside the marker, so that it can be searched for as one unbroken
  // text.
  return "\x1b[1;33;44m" + ScreenMarker(name, true) + "\x1b[0m\r\n";
}

TestBbs::TestBbs() {
  if (!root_.Made()) return;
  driveC_ = root_.File("c");
  doorDir_ = bbs_tree::DoorFolder(driveC_);
  made_ = MakeDirectories(doorDir_) && MakeDirectories(driveC_ + "/" + std::string(bbs_tree::kDataFolder));
  renegade_ = TestRenegadeConfig(bbs_tree::kDosDataFolder);
  const std::vector<std::string>& names = TestUserNames();
  // The position in the name list, from 0, is the record number that shifts the pattern, so the
  // order of names decides each user's bytes.
  for (size_t i = 0; i < names.size(); ++i) users_.push_back(TestUser(static_cast<int>(i), names[i]));
}

std::string TestBbs::UsersBytes() const {
  std::string bytes;
  // Records follow one another without a header or a gap, in the order of users_.
  for (const UserRecord& user : users_) bytes += RecordBytes(user);
  return bytes;
}

bool TestBbs::WriteAll(const DropFile& caller) {
  bbs_tree::BbsFiles files;
  files.renegadeDat = RecordBytes(*renegade_);
  files.usersDat = UsersBytes();
  files.morvenDat = RecordBytes(TestDoorConfig(bbs_tree::kDosRenegadeFolder, 'B', 'C', 200));
  files.doorSys = DropFileText(caller);
  files.doorFiles = {{"ACTIVE10.DAT", std::string(kActive10)}, {"ACTIVE25.DAT", std::string(kActive25)}};
  for (const std::string& name : kScreenNames) {
    files.doorFiles.emplace_back(name + ".ANS", ScreenFileText(name, true));
    // Each screen gets both forms, so either choice of the door finds a file.
    files.doorFiles.emplace_back(name + ".ASC", ScreenFileText(name, false));
  }
  return made_ && bbs_tree::WriteBbs(driveC_, files);
}

bool TestBbs::WriteDropFile(const DropFile& caller, const std::string& directory) {
  // The directory may be another than the door's own, so it is made before the file is written.
  return MakeDirectories(directory) && WriteBytes(directory + "/DOOR.SYS", DropFileText(caller));
}

bool TestBbs::WriteDoorConfig(const DoorConfig& config) {
  return WriteBytes(DoorFile("MORVEN.DAT"), RecordBytes(config));
}

bool TestBbs::WriteScreens() {
  for (const std::string& name : kScreenNames) {
    // Stops at the first file that fails; those written before it stay.
    if (!WriteBytes(DoorFile(name + ".ANS"), ScreenFileText(name, true)) ||
        !WriteBytes(DoorFile(name + ".ASC"), ScreenFileText(name, false))) {
      return false;
    }
  }
  return true;
}

}  // namespace doortest
