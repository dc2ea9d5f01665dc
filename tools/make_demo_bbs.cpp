// Writes a small Renegade BBS for trying the door: a door directory with
// DOOR.SYS, MORVEN.DAT, the ID lists, a delivered list and the four screens
// in ANSI, AVATAR and plain form, and a Renegade directory with RENEGADE.DAT
// (26 named validation levels) and USERS.DAT (a few users).
//
//   make_demo_bbs <demo folder> <drive C folder> [remote]
//   make_demo_bbs <drive C folder> [remote]
//   make_demo_bbs --screens <folder>
//
// The second form takes the text files that the install put beside the
// program (installed as morven-demo-bbs, they are in share/morven/demo); a
// drive C folder named "remote" is written ./remote there. The third form
// writes only the four screens in their three forms: the default screens
// that the install puts under share/morven, the same ones the demo shows.
//
// The door directory is <drive C>/DOORS/MORVEN, the BBS is <drive C>/RG; the
// door finds them through DOS_DRIVE_C=<drive C>. The text files come from
// <demo folder>; every binary file is made here from the door's own record
// layouts.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "accounts/renegade_records.h"
#include "app/door_config.h"
#include "tools/bbs_tree.h"

namespace {

// The 26 levels: a description, grades, flags, tallies and expiry.
struct LevelPlan {
  const char* description;
  uint8_t grade;
  uint16_t expiryDays;
  const char* tag;
};

constexpr LevelPlan kLevels[kLevelCount] = {
    {"New caller", 10, 0, "NEW"},          {"Subscriber, one month", 50, 31, "SUB10"},
    {"Subscriber, three months", 60, 92, "SUB25"}, {"Regular caller", 20, 0, "REG"},
    {"Message poster", 25, 0, "POST"},     {"File uploader", 30, 0, "UPL"},
    {"Guest", 5, 7, "GUEST"},              {"Helper", 70, 0, "HELP"},
    {"Investigator", 40, 0, "INV"},        {"Junior co-sysop", 150, 0, "JCS"},
    {"Known caller", 22, 0, "KNOWN"},      {"Long-time caller", 35, 0, "LONG"},
    {"Moderator", 100, 0, "MOD"},          {"Network node", 80, 0, "NODE"},
    {"Observer", 15, 0, "OBS"},            {"Patron", 55, 365, "PATRON"},
    {"Questionable", 2, 0, "Q"},           {"Restricted", 1, 0, "RESTR"},
    {"Supporter", 45, 180, "SUPP"},        {"Trial account", 12, 14, "TRIAL"},
    {"Unverified", 3, 0, "UNVER"},         {"Verified", 21, 0, "VER"},
    {"Writer", 33, 0, "WRITE"},            {"Extended access", 90, 0, "EXT"},
    {"Youth account", 18, 0, "YOUTH"},     {"Co-sysop", 250, 0, "COSYS"},
};

// Users of the demo BBS: record number, security byte kept in the filler.
const char* const kUsers[] = {"SYSOP", "DEMO CALLER", "NODE TWO USER", "VISITOR"};

// A text file of the demo folder; false, with the reason told, when it
// cannot be read.
bool ReadDemoFile(const std::string& path, std::string& bytes) {
  if (bbs_tree::ReadWholeFile(path, bytes)) return true;
  std::perror(path.c_str());
  return false;
}

// The installed demo folder, from the program's own place: the install
// puts it at MORVEN_DEMO_FROM_BINDIR from the program's folder. Empty when
// the program's place is not known.
std::string InstalledDemoFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return "";
  return program.substr(0, slash + 1) + MORVEN_DEMO_FROM_BINDIR;
}

std::string RenegadeDat() {
  static RenegadeConfig config;
  config = RenegadeConfig{};
  config.dataPath = "C:\\RG\\DATA\\";
  for (int i = 0; i < kLevelCount; ++i) {
    ValidationLevel& level = config.levels[i];
    level.description = kLevels[i].description;
    level.firstGrade = kLevels[i].grade;
    level.secondGrade = static_cast<uint8_t>(kLevels[i].grade / 2);
    // Each level grants its own letter and the number flag of its place.
    const int letter = 'A' + i - 64;
    level.letterFlags.bytes[letter / 8] = static_cast<uint8_t>(1 << (letter % 8));
    level.numberFlags.bytes[(i % 24) / 8] = static_cast<uint8_t>(1 << (i % 8));
    StoreLittleEndian(level.wordAddend, static_cast<uint16_t>(10 * (i + 1)));
    StoreLittleEndian(level.longAddend, static_cast<uint32_t>(1000 * (i + 1)));
    StoreLittleEndian(level.expiryDays, kLevels[i].expiryDays);
    level.expiryGrade = kLevels[0].grade;
    level.keepLetterFlags = i % 2;
    level.keepNumberFlags = 0;
    level.tag = kLevels[i].tag;
  }
  return bbs_tree::RecordBytes(config);
}

std::string UsersDat() {
  std::vector<UserRecord> users(sizeof kUsers / sizeof kUsers[0]);
  for (size_t i = 0; i < users.size(); ++i) {
    UserRecord& user = users[i];
    user = UserRecord{};
    // The name field of the BBS sits at the start of the record.
    BoundedText<36> name(kUsers[i]);
    std::memcpy(user.unused1, &name, sizeof name);
    user.tag = "NEW";
    user.firstGrade = 10;
    user.secondGrade = 5;
    StoreLittleEndian(user.wordTally, 65530);
    StoreLittleEndian(user.longTally, 42);
  }
  std::string bytes;
  for (const UserRecord& user : users) bytes += bbs_tree::RecordBytes(user);
  return bytes;
}

std::string MorvenDat() {
  DoorConfig config{};
  config.renegadePath = "C:\\RG\\";
  config.level10 = 'B';
  config.level25 = 'C';
  StoreLittleEndian(config.sysopLevel, 255);
  return bbs_tree::RecordBytes(config);
}

// Screen texts: a framed box with a heading and lines, in three forms.
struct Screen {
  const char* name;
  uint8_t frame;    // attribute of the frame
  uint8_t heading;  // attribute of the heading
  const char* title;
  const char* lines[3];
};

const Screen kScreens[] = {
    {"TITLE", 0x1B, 0x1E, "Subscription Validation",
     {"Type the 7-character ID of your paid", "subscription to upgrade your account.", ""}},
    {"VALID10", 0x0A, 0x0F, "Thank you!",
     {"Your $10 subscription is now active.", "Your account has been upgraded.", ""}},
    {"VALID25", 0x0A, 0x0F, "Thank you!",
     {"Your $25 subscription is now active.", "Your account has been upgraded.", ""}},
    {"INVALID", 0x0C, 0x0E, "Subscription ID not found",
     {"Please check the ID and try again,", "or leave a message for the sysop.", ""}},
};

constexpr int kBoxWidth = 44;

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

std::string Centered(const std::string& text, int width) {
  const int left = (width - static_cast<int>(text.size())) / 2;
  return Repeat(' ', left) + text + Repeat(' ', width - left - static_cast<int>(text.size()));
}

// ANSI colour text of a PC attribute.
std::string Sgr(uint8_t attribute) {
  static const int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string s = "\x1b[0;";
  if (attribute & 0x08) s += "1;";
  s += std::to_string(30 + kPcToAnsi[attribute & 7]) + ";" + std::to_string(40 + kPcToAnsi[(attribute >> 4) & 7]) + "m";
  return s;
}

std::string Avt(uint8_t attribute) { return std::string("\x16\x01", 2) + static_cast<char>(attribute); }

// One screen in a display kind: 0 plain, 1 ANSI, 2 AVATAR.
std::string Render(const Screen& screen, int kind) {
  const char top[3] = {'\xC9', '\xCD', '\xBB'};
  const char side = '\xBA';
  const char bottom[3] = {'\xC8', '\xCD', '\xBC'};
  auto color = [&](uint8_t attribute) {
    return kind == 1 ? Sgr(attribute) : kind == 2 ? Avt(attribute) : std::string();
  };
  std::string out;
  if (kind == 1) out += "\x1b[2J\x1b[2;18H";
  if (kind == 2) out += std::string("\x0c\x16\x08\x02\x12", 5);
  out += color(screen.frame) + top[0] + Repeat(top[1], kBoxWidth) + top[2] + "\r\n";
  auto row = [&](const std::string& text, uint8_t attribute) {
    if (kind == 1) out += "\x1b[17C";
    if (kind == 2) out += Repeat(' ', 17);
    out += color(screen.frame) + side + color(attribute) + Centered(text, kBoxWidth) + color(screen.frame) + side + "\r\n";
  };
  row(screen.title, screen.heading);
  row("", screen.heading);
  for (const char* line : screen.lines) {
    if (*line) row(line, 0x07);
  }
  if (kind == 1) out += "\x1b[17C";
  if (kind == 2) out += Repeat(' ', 17);
  out += color(screen.frame) + bottom[0] + Repeat(bottom[1], kBoxWidth) + bottom[2] + "\r\n";
  out += color(0x07);
  return out;
}

// The four screens in their three forms, by file name.
std::vector<std::pair<std::string, std::string>> ScreenFiles() {
  static const char* const kExtensions[3] = {".ASC", ".ANS", ".AVT"};
  std::vector<std::pair<std::string, std::string>> files;
  for (const Screen& screen : kScreens) {
    for (int kind = 0; kind < 3; ++kind) files.emplace_back(screen.name + std::string(kExtensions[kind]), Render(screen, kind));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--screens") == 0) {
    const std::string folder = argv[2];
    bool ok = bbs_tree::MakeFolders(folder);
    for (const auto& [name, bytes] : ScreenFiles()) ok = ok && bbs_tree::WriteWholeFile(folder + "/" + name, bytes);
    return ok ? 0 : 1;
  }
  // With the drive C folder alone (and "remote" after it), the text files
  // are the installed ones.
  const bool installedTexts = argc == 2 || (argc == 3 && std::strcmp(argv[2], "remote") == 0);
  if (argc < 2 || argc > 4 || (argc == 2 && argv[1][0] == '-')) {
    const char* name = std::strrchr(argv[0], '/') != nullptr ? std::strrchr(argv[0], '/') + 1 : argv[0];
    std::fprintf(stderr,
                 "usage: %s <drive C folder> [remote]\n"
                 "       %s <demo folder> <drive C folder> [remote]\n"
                 "       %s --screens <folder>\n",
                 name, name, name);
    return 2;
  }
  const int driveArgument = installedTexts ? 1 : 2;
  const std::string demo = installedTexts ? InstalledDemoFolder() : argv[1];
  const std::string drive = argv[driveArgument];
  const bool remote = argc > driveArgument + 1 && std::strcmp(argv[driveArgument + 1], "remote") == 0;
  bbs_tree::BbsFiles files;
  files.renegadeDat = RenegadeDat();
  files.usersDat = UsersDat();
  files.morvenDat = MorvenDat();
  bool ok = !demo.empty() && ReadDemoFile(demo + (remote ? "/DOOR-REMOTE.SYS" : "/DOOR.SYS"), files.doorSys);
  for (const char* name : {"ACTIVE10.DAT", "ACTIVE25.DAT", "ZUNA10.TXT"}) {
    files.doorFiles.emplace_back(name, "");
    ok = ok && ReadDemoFile(demo + "/" + name, files.doorFiles.back().second);
  }
  if (!ok && installedTexts) {
    std::fprintf(stderr,
                 "The demo's text files are not beside the program; give their folder before the drive C "
                 "folder.\n");
  }
  const auto screens = ScreenFiles();
  files.doorFiles.insert(files.doorFiles.end(), screens.begin(), screens.end());
  if (!ok || !bbs_tree::WriteBbs(drive, files)) return 1;
  std::printf("%s\n", bbs_tree::DoorFolder(drive).c_str());
  return 0;
}
