// The drop file readers. DOOR.SYS counts its first 31 lines and DOOR32.SYS
// its 11; a missing line reads as an empty text. Either file is read no
// further than its first kDropFileBytes bytes, so a drop file that never
// ends (a link to /dev/zero, a pipe that keeps writing) is simply cut there.
#include "door/drop_file.h"

#include <string>

#include "common/file_checks.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/dos_files.h"
#include "platform/fossil_transport.h"

namespace {

constexpr int kDoorSysLines = 31;
constexpr int kDoor32Lines = 11;
// Record files open read-only, deny-read, once SHARE is there.
constexpr uint8_t kShareReadMode = 48;

// DOOR32.SYS comm types; 0, and every other, is a local caller.
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
// A remote caller whose rate line gives no speed still needs one, since a
// speed of 0 would make the caller local; this is what FOSSIL reports too.
constexpr int32_t kDefaultRemoteSpeed = 38400;
// The port a DOOR32.SYS caller is served on: its handle is no COM number.
constexpr int32_t kDoor32Port = 1;

int32_t NumberLine(const std::string& line) { return TextNumber(RemoveBlanks(line)); }

// True when a number line holds a number: TextNumber gives 0 for every text
// it cannot read, so a 0 counts only when the text spells zero.
bool HoldsNumber(const std::string& line) {
  const std::string text = RemoveBlanks(line);
  if (TextNumber(text) != 0) return true;
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at < text.size() && text[at] == '$') ++at;
  if (at == text.size()) return false;
  for (; at < text.size(); ++at) {
    if (text[at] != '0') return false;
  }
  return true;
}

// Takes one numbered line of DOOR.SYS into the door session.
void TakeDoorSysLine(DoorSession& session, int number, const std::string& line) {
  switch (number) {
    case 1:
      // COMn: -- the fourth character alone is the port.
      session.comPort = line.size() >= 4 ? TextNumber(line.substr(3, 1)) : 0;
      break;
    case 2:
      session.baudRate = NumberLine(line);
      if (session.comPort == 0) session.baudRate = 0;
      break;
    case 4: session.nodeNumber = NumberLine(line); break;
    case 10:
      session.callerName = line;
      session.callerAlias = line;
      break;
    case 15: session.securityLevel = NumberLine(line); break;
    case 18: session.timeLeft = NumberLine(line); break;
    case 20: session.emulation = UpperText(line) == "GR" ? EmulationMode::Ansi : EmulationMode::Plain; break;
    case 26:
      session.userRecordNumber = NumberLine(line);
      session.userRecordUnknown = !HoldsNumber(line);
      break;
    default: break;
  }
}

// The emulation of a DOOR32.SYS emulation line: 0 ASCII, 1 ANSI, 2 AVATAR,
// 3 RIP and 4 "max graphics". A RIP terminal and one of the most graphics
// the BBS knows both speak ANSI.
EmulationMode Door32Emulation(int32_t code) {
  switch (code) {
    case 1:
    case 3:
    case 4: return EmulationMode::Ansi;
    case 2: return EmulationMode::Avatar;
    default: return EmulationMode::Plain;
  }
}

// What DOOR32.SYS's first three lines say of the link, taken together once
// they are read.
struct Door32Link {
  int32_t commType = 0;
  std::string handle;
  int32_t speed = 0;
  std::string problem;  // the first line that must be a number and is not
};

// A line the door reads as a number, as the sysop's report shows it: cut
// short, control bytes as "?".
std::string QuotedLine(const std::string& line) {
  std::string shown = line.substr(0, 40);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return "\"" + shown + (line.size() > 40 ? "...\"" : "\"");
}

// Notes a line that must hold a number, when it holds none and no line
// before it was found wrong.
void ExpectNumber(Door32Link& link, int number, const char* what, const std::string& line, bool emptyAllowed = false) {
  if (!link.problem.empty() || HoldsNumber(line) || (emptyAllowed && RemoveBlanks(line).empty())) return;
  link.problem = "line " + NumberText(number) + " (" + what + ") is " + QuotedLine(line) + ", which is no number";
}

// Takes one numbered line of DOOR32.SYS into the door session.
void TakeDoor32Line(DoorSession& session, Door32Link& link, int number, const std::string& line) {
  switch (number) {
    case 1:
      link.commType = NumberLine(line);
      // An empty comm type is a caller at the local keyboard, as 0 is.
      ExpectNumber(link, number, "the comm type", line, true);
      break;
    case 2:
      link.handle = RemoveBlanks(line);
      if (link.commType == kCommTelnet) ExpectNumber(link, number, "the socket handle", line);
      break;
    case 3: link.speed = NumberLine(line); break;
    case 5: {
      // Counted from 1, and Renegade keeps user n in record n of USERS.DAT
      // (record 0 is no caller's), the same number that DOOR.SYS gives on
      // line 26: it is taken as it is. Below 1 it names no user.
      const int32_t record = NumberLine(line);
      session.userRecordUnknown = !HoldsNumber(line) || record < 1;
      session.userRecordNumber = session.userRecordUnknown ? 0 : record;
      break;
    }
    case 6: session.callerName = line; break;
    case 7: session.callerAlias = line; break;
    case 8:
      session.securityLevel = NumberLine(line);
      ExpectNumber(link, number, "the security level", line);
      break;
    case 9: {
      ExpectNumber(link, number, "the minutes left", line);
      const int64_t seconds = static_cast<int64_t>(NumberLine(line)) * 60;
      session.timeLeft = seconds > INT32_MAX ? INT32_MAX : seconds < INT32_MIN ? INT32_MIN
                                                                          : static_cast<int32_t>(seconds);
      break;
    }
    case 10:
      session.emulation = Door32Emulation(NumberLine(line));
      ExpectNumber(link, number, "the emulation", line);
      break;
    case 11:
      session.nodeNumber = NumberLine(line);
      ExpectNumber(link, number, "the node number", line, true);
      break;
    default: break;
  }
}

// The port and speed of a DOOR32.SYS caller. A telnet caller's socket is
// the descriptor its handle names, and the port's transport becomes fd:N;
// a serial caller is on COM1, whose FOSSIL_COM1 names the line; every
// other comm type is a caller at the local keyboard.
void TakeDoor32Link(DoorSession& session, const Door32Link& link) {
  if (link.commType != kCommSerial && link.commType != kCommTelnet) {
    session.comPort = 0;
    session.baudRate = 0;
    return;
  }
  session.comPort = kDoor32Port;
  session.baudRate = link.speed > 0 ? link.speed : kDefaultRemoteSpeed;
  if (link.commType == kCommTelnet) {
    platform::SetPortTransport(kDoor32Port - 1, platform::HandedSocketTransport(link.handle));
  }
}

// Reads the file's lines into the door session; the error of the open, 0
// when the file was read. Every line up to the count is handed on, missing
// ones as empty.
template <typename TakeLine>
uint16_t ReadLines(const std::string& name, int count, TakeLine take) {
  TextReader reader;
  if (const uint16_t error = OpenTextForReading(reader, name.c_str()); error != 0) return error;
  LimitTextReader(reader, kDropFileBytes);
  std::string line;
  for (int number = 1; number <= count; ++number) {
    if (!ReadTextLine(reader, line, true)) line.clear();
    take(number, line);
  }
  CloseTextReader(reader);
  return 0;
}

}  // namespace

void ReadDropFile(std::string_view directory) {
  DoorSession& session = doorSession;
  if (session.shareLoaded) SetRecordOpenMode(kShareReadMode);
  const std::string doorSys = std::string(directory) + kDoorSysName;
  const uint16_t error = ReadLines(
      doorSys, kDoorSysLines, [&](int number, const std::string& line) { TakeDoorSysLine(session, number, line); });
  if (error == 0) {
    session.dropFile = platform::AbsoluteHostPath(doorSys.c_str());
    return;
  }
  // DOOR32.SYS stands in only for a DOOR.SYS that is not there: one that
  // cannot be read is not passed over for an older file beside it.
  Door32Link link;
  const std::string door32 = std::string(directory) + kDoor32SysName;
  if (error != platform::kDosFileNotFound ||
      ReadLines(door32, kDoor32Lines, [&](int number, const std::string& line) {
        TakeDoor32Line(session, link, number, line);
      }) != 0) {
    session.status = SessionStatus::FileNotFound;
    return;
  }
  session.dropFile = platform::AbsoluteHostPath(door32.c_str());
  // A file that is not what the door reads would make a local caller with
  // no time left of anything: it is refused, naming the line.
  if (!link.problem.empty()) {
    session.status = SessionStatus::BadDropFile;
    session.dropFileProblem = link.problem;
    return;
  }
  TakeDoor32Link(session, link);
}
