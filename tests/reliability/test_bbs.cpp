// Writing a test BBS and reading back its state.
#include "test_bbs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "app/door_config.h"
#include "tests/support/bbs_files.h"

namespace reliability {

namespace {

// Makes a whole BBS from fixed formulas and reads its files back as bytes for comparison. The
// TestBbs constructor sets the paths inside its scratch folder, then calls Write, which builds the
// records, lists and screens in memory and hands them to bbs_tree::WriteBbs. Level, ActiveId and
// DeliveredId use the same helpers as Write, so what a test expects agrees with what was written.
// DoorLaunchOn describes a start of the door on that tree, and ReadBbsState collects what stands
// there before or after a run.
std::string SevenDigits(char first, int i) {
  char text[16];
  // The index counts from 0 and the number from 1: '1' and 0 give "1000001". The text keeps seven
  // characters up to index 999998.
  std::snprintf(text, sizeof text, "%c%06d", first, i + 1);
  return text;
}

// The byte that USERS.DAT holds at an offset before any upgrade: a pattern
// with no long runs, so that a byte moved or overwritten differs.
uint8_t UserFileByte(size_t offset) {
  uint32_t x = static_cast<uint32_t>(offset) * 2654435761u + 0x9E3779B9u;
  // Without this step the low byte would depend on the low byte of the offset alone, and the
  // pattern would repeat every 256 bytes. The shift mixes higher bits into it.
  x ^= x >> 15;
  return static_cast<uint8_t>(x);
}

// A level whose every governed field has a value of its own; the keep
// switches at 0 make the upgrade replace the managed flags.
ValidationLevel MakeLevel(int index) {
  ValidationLevel level{};
  static const char* const kTags[] = {"NEW", "SUB10", "SUB25"};
  std::string description = "Level ";
  description += static_cast<char>('A' + index);
  level.description = description;
  // The extra 30 breaks the rising order: A has 10, B 50 and C 30, so a later letter does not mean
  // a higher grade. The cast keeps the low byte, which turns Z's 260 into 4.
  level.firstGrade = static_cast<uint8_t>(10 + 10 * index + (index == 1 ? 30 : 0));
  level.secondGrade = static_cast<uint8_t>(5 + 7 * index);
  // The remainder keeps the single bit inside one byte: A sets bit 1, G bit 7 and H bit 0.
  level.letterFlags.bytes[0] = static_cast<uint8_t>(1 << ((index + 1) % 8));
  level.letterFlags.bytes[2] = static_cast<uint8_t>(index * 17);
  level.numberFlags.bytes[0] = static_cast<uint8_t>(index + 3);
  level.numberFlags.bytes[2] = static_cast<uint8_t>(index * 5);
  StoreLittleEndian(level.wordAddend, static_cast<uint16_t>(10 * (index + 1)));
  StoreLittleEndian(level.longAddend, static_cast<uint32_t>(1000 * (index + 1)));
  static const uint16_t kDays[] = {0, 31, 92};
  // The tables of days and tags cover A to C only; the index check keeps later levels from reading
  // past their ends.
  StoreLittleEndian(level.expiryDays, index < 3 ? kDays[index] : static_cast<uint16_t>(index));
  level.expiryGrade = static_cast<uint8_t>(index + 1);
  level.keepLetterFlags = 0;
  level.keepNumberFlags = 0;
  level.tag = index < 3 ? kTags[index] : "OTHER";
  return level;
}

// DOOR.SYS for the caller on COM1 at 38400, ANSI.
std::string DropFile(bool sysop) {
  doortest::DropFile caller;
  caller.baudRate = 38400;
  caller.name = kCallerName;
  // Write puts kSysopLevel, 250, into MORVEN.DAT, so 255 reaches it and 100 does not.
  caller.securityLevel = sysop ? 255 : 100;
  caller.secondsLeft = 3600;
  caller.ansi = true;
  caller.userRecord = kCallerRecord;
  return doortest::DropFileText(caller);
}

std::string ListText(char first, int count) {
  std::string text;
  // Nine bytes an entry: seven characters, a carriage return and a line feed.
  text.reserve(static_cast<size_t>(count) * 9);
  for (int i = 0; i < count; ++i) text += SevenDigits(first, i) + "\r\n";
  return text;
}

// A screen in ANSI form with a heading; padded with lines of text up to
// about `bytes` when that is more than the screen itself.
std::string Screen(const char* heading, size_t bytes) {
  std::string text = "\x1b[2J\x1b[1;33;44m" + std::string(heading) + "\x1b[0m\r\n";
  // The size is tested before a line is added, so a padded screen passes `bytes` by less than one
  // line, and 0 adds none.
  for (int line = 1; text.size() < bytes; ++line) {
    text += "\x1b[0;3" + std::to_string(line % 8) + "m Line " + std::to_string(line) +
            " of the screen, with some text that fills it.\r\n";
  }
  return text;
}

}  // namespace

// The first digits here and in DeliveredId must match those Write gives ListText, or tests would
// name IDs that stand in no file.
std::string ActiveId(ListKind kind, int i) { return SevenDigits(kind == ListKind::Ten ? '1' : '2', i); }

std::string DeliveredId(ListKind kind, int i) { return SevenDigits(kind == ListKind::Ten ? '3' : '4', i); }

TestBbs::TestBbs(const BbsPlan& plan) : plan_(plan) {
  // Without a scratch folder the paths stay empty and made() stays false.
  if (!root_.Made()) return;
  driveC_ = root_.File("drive_c");
  door_ = bbs_tree::DoorFolder(driveC_);
  made_ = Write();
}

// The letter is not checked. 'B' gives index 1, the same record that Write stores in levels[1].
ValidationLevel TestBbs::Level(char letter) { return MakeLevel(letter - 'A'); }

bool TestBbs::Write() {
  // Several BBS may be written at once, from several threads: each gets
  // its own record.
  const auto renegade = std::make_unique<RenegadeConfig>();
  renegade->dataPath = bbs_tree::kDosDataFolder;
  for (int i = 0; i < kLevelCount; ++i) renegade->levels[i] = MakeLevel(i);
  std::string users(static_cast<size_t>(kUserCount) * kUserRecordSize, '\0');
  // The offset runs through the whole file, not through each record, so the same field differs
  // from one user to the next.
  for (size_t i = 0; i < users.size(); ++i) users[i] = static_cast<char>(UserFileByte(i));

  DoorConfig config{};
  config.renegadePath = bbs_tree::kDosRenegadeFolder;
  config.level10 = kLevel10;
  config.level25 = kLevel25;
  StoreLittleEndian(config.sysopLevel, kSysopLevel);

  const std::string log = "User Name                       ID#      Results  $$$\r\n" + std::string(53, '-') +
                          "\r\nEARLIER CALLER                  1000999  VALID    $10\r\n";
  bbs_tree::BbsFiles files;
  files.renegadeDat = bbs_tree::RecordBytes(*renegade);
  files.usersDat = users;
  files.morvenDat = bbs_tree::RecordBytes(config);
  files.doorSys = DropFile(plan_.sysopCaller);
  files.doorFiles = {
      {"ACTIVE10.DAT", ListText('1', plan_.active10)},
      {"ACTIVE25.DAT", ListText('2', plan_.active25)},
      {"ZUNA_LOG.TXT", log},
      {"TITLE.ANS", Screen("Subscription Validation", plan_.titleBytes)},
      {"VALID10.ANS", Screen("Your $10 subscription is active.", 0)},
      {"VALID25.ANS", Screen("Your $25 subscription is active.", 0)},
      {"INVALID.ANS", Screen("Subscription ID not found.", 0)},
  };
  // A count of 0 leaves the delivered list out altogether, while the ACTIVE lists are written even
  // when empty.
  if (plan_.delivered10 > 0) files.doorFiles.emplace_back("ZUNA10.TXT", ListText('3', plan_.delivered10));
  if (plan_.delivered25 > 0) files.doorFiles.emplace_back("ZUNA25.TXT", ListText('4', plan_.delivered25));
  return bbs_tree::WriteBbs(driveC_, files);
}

doortest::DoorLaunch DoorLaunchOn(const TestBbs& bbs, const std::vector<std::string>& extra) {
  doortest::DoorLaunch launch;
  launch.binary = MORVEN_BINARY;
  launch.directory = bbs.doorDirectory();
  launch.arguments = {kDoorArgument};
  launch.environment = {"DOS_DRIVE_C=" + bbs.driveC(), "DOOR_CONSOLE=none", "FOSSIL_COM1=stdio"};
  launch.environment.insert(launch.environment.end(), extra.begin(), extra.end());
  return launch;
}

// The pointer leads into the map, so it holds only while this state lives and the entry stays.
const std::string* BbsState::Door(const std::string& name) const {
  const auto found = doorFiles.find(name);
  return found == doorFiles.end() ? nullptr : &found->second;
}

BbsState ReadBbsState(const TestBbs& bbs) {
  BbsState state;
  // A folder that cannot be opened leaves doorFiles empty; the two Renegade files are still read.
  if (DIR* folder = opendir(bbs.doorDirectory().c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = bbs.doorDirectory() + "/" + name;
      struct stat st;
      // With lstat a link counts as a link, so it is left out even when it leads to a regular
      // file.
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LCK") == 0) continue;
      // The entry is made before the read, so a file that cannot be read still shows by its name.
      ReadWholeFile(path, state.doorFiles[name]);
    }
    closedir(folder);
  }
  ReadWholeFile(bbs.usersFile(), state.users);
  ReadWholeFile(bbs.driveC() + "/" + std::string(bbs_tree::kRenegadeFile), state.renegade);
  return state;
}

}  // namespace reliability
