// The DOOR.SYS reader. Only the first 31 lines count; a missing line reads
// as an empty text.
#include "door/drop_file.h"

#include <string>

#include "common/file_checks.h"
#include "common/text_files.h"
#include "common/text_helpers.h"
#include "door/door_session.h"

namespace {

constexpr int kLinesRead = 31;
// Record files open read-only, deny-read, once SHARE is there.
constexpr uint8_t kShareReadMode = 48;

int32_t NumberLine(const std::string& line) { return TextNumber(RemoveBlanks(line)); }

// Takes one numbered line into the door session.
void TakeLine(DoorSession& s, int number, const std::string& line) {
  switch (number) {
    case 1:
      // COMn: -- the fourth character alone is the port.
      s.comPort = line.size() >= 4 ? TextNumber(line.substr(3, 1)) : 0;
      break;
    case 2:
      s.baudRate = NumberLine(line);
      if (s.comPort == 0) s.baudRate = 0;
      break;
    case 4: s.nodeNumber = NumberLine(line); break;
    case 10:
      s.callerName = line;
      s.callerAlias = line;
      break;
    case 15: s.securityLevel = NumberLine(line); break;
    case 18: s.timeLeft = NumberLine(line); break;
    case 20: s.emulation = UpperText(line) == "GR" ? EmulationMode::Ansi : EmulationMode::Plain; break;
    case 26: s.userRecordNumber = NumberLine(line); break;
    default: break;
  }
}

}  // namespace

void ReadDropFile(std::string_view directory) {
  DoorSession& s = doorSession;
  const std::string name = std::string(directory) + "DOOR.SYS";
  if (s.shareLoaded) SetRecordOpenMode(kShareReadMode);
  TextReader reader;
  if (OpenTextForReading(reader, name.c_str()) != 0) {
    s.status = SessionStatus::FileNotFound;
    return;
  }
  std::string line;
  for (int number = 1; number <= kLinesRead; ++number) {
    if (!ReadTextLine(reader, line, true)) line.clear();
    TakeLine(s, number, line);
  }
  CloseTextReader(reader);
}
