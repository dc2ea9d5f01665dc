// DOOR.SYS of any bytes. The reader must take exactly what the reference
// reading of the file's first 31 lines gives, and whatever the file holds
// the door session stays within its bounds: a name of at most 35
// characters, the emulation Plain or Ansi, a port from 0 to 9, and no
// speed for a local caller. The same bytes as DOOR32.SYS keep it within
// that file's bounds.
#include <string>
#include <vector>

#include "common/file_checks.h"
#include "door/door_session.h"
#include "door/drop_file.h"
#include "fuzz/targets/reference.h"
#include "fuzz/targets/stand_ins.h"
#include "fuzz/targets/support.h"
#include "fuzz/targets/targets.h"
#include "platform/fossil_transport.h"

namespace drop_file_fuzz {

constexpr int kLinesRead = 31;
constexpr uint8_t kCompatibilityReadWrite = 0x02;
constexpr uint8_t kShareReadMode = 0x30;

// The number a line holds once its blanks are gone.
int32_t LineNumber(const std::string& line) { return fuzz::ReferenceNumber(fuzz::ReferenceRemoveBlanks(line)); }

}  // namespace drop_file_fuzz

int FuzzDropFile(const uint8_t* data, size_t size) {
  using namespace drop_file_fuzz;
  fuzz::PrepareProcess();
  const std::string& directory = fuzz::ScratchDirectory();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteHostFile(directory + "DOOR.SYS", bytes);

  fuzz::SessionStandIns().Renew();
  InitDoorSession();
  // The scripted multiplex service answers that SHARE is installed.
  FUZZ_CHECK(doorSession.shareLoaded);
  SetRecordOpenMode(kCompatibilityReadWrite);
  const DoorSession before = doorSession;

  ReadDropFile(directory);
  const DoorSession& session = doorSession;

  // Nothing past the reader's bound counts.
  std::vector<std::string> lines = fuzz::ReferenceLines(bytes.substr(0, kDropFileBytes), true);
  lines.resize(kLinesRead);
  const std::string& port = lines[0];

  // The bounds that hold whatever the file says.
  FUZZ_CHECK(session.callerName.Length() <= 35 && session.callerAlias.Length() <= 35);
  FUZZ_CHECK(session.emulation == EmulationMode::Plain || session.emulation == EmulationMode::Ansi);
  FUZZ_CHECK(session.comPort >= 0 && session.comPort <= 9);
  FUZZ_CHECK(session.comPort != 0 || session.baudRate == 0);

  // The exact values. Line 1: its fourth character alone is the port; a
  // shorter line gives some port from 0 to 9, checked above.
  if (port.size() >= 4) {
    const char digit = port[3];
    FUZZ_CHECK(session.comPort == (digit >= '0' && digit <= '9' ? digit - '0' : 0));
  }
  FUZZ_CHECK(session.baudRate == (session.comPort == 0 ? 0 : LineNumber(lines[1])));
  FUZZ_CHECK(session.callerName == std::string_view(lines[9]).substr(0, 35));
  FUZZ_CHECK(session.callerAlias == std::string_view(lines[9]).substr(0, 35));
  FUZZ_CHECK(session.securityLevel == LineNumber(lines[14]));
  FUZZ_CHECK(session.timeLeft == LineNumber(lines[17]));
  FUZZ_CHECK(session.emulation ==
             (fuzz::ReferenceUpper(lines[19]) == "GR" ? EmulationMode::Ansi : EmulationMode::Plain));
  FUZZ_CHECK(session.userRecordNumber == LineNumber(lines[25]));
  // A record line that is no number names no user, and reads as 0; a line
  // of one to nine digits always names a record.
  FUZZ_CHECK(!session.userRecordUnknown || session.userRecordNumber == 0);
  const std::string record = fuzz::ReferenceRemoveBlanks(lines[25]);
  const bool digits = !record.empty() && record.size() <= 9 &&
                      record.find_first_not_of("0123456789") == std::string::npos;
  FUZZ_CHECK(!digits || !session.userRecordUnknown);

  // Nothing else of the door session changes, and the record files open
  // read-only, deny-read, from now on.
  FUZZ_CHECK(session.status == before.status);
  FUZZ_CHECK(session.linkStarted == before.linkStarted && session.online == before.online);
  FUZZ_CHECK(session.statusRow == before.statusRow && session.validChars == before.validChars);
  FUZZ_CHECK(RecordOpenMode() == kShareReadMode);

  // The same bytes as DOOR32.SYS, alone in the directory: a file without a
  // number where the door reads one is refused, naming its line; whatever
  // else it says, the caller is local with no speed or on COM1 with one,
  // the emulation is one the door knows, and a record is either named (1 or
  // above) or not named at all.
  fuzz::RemoveHostFile(directory + "DOOR.SYS");
  fuzz::WriteHostFile(directory + "DOOR32.SYS", bytes);
  InitDoorSession();
  ReadDropFile(directory);
  const DoorSession& d = doorSession;
  FUZZ_CHECK(d.status == before.status || d.status == SessionStatus::BadDropFile);
  FUZZ_CHECK((d.status == SessionStatus::BadDropFile) == !d.dropFileProblem.empty());
  FUZZ_CHECK(d.dropFileProblem.empty() || d.dropFileProblem.rfind("line ", 0) == 0);
  FUZZ_CHECK(d.callerName.Length() <= 35 && d.callerAlias.Length() <= 35);
  FUZZ_CHECK(d.emulation == EmulationMode::Plain || d.emulation == EmulationMode::Ansi ||
             d.emulation == EmulationMode::Avatar);
  FUZZ_CHECK((d.comPort == 0 && d.baudRate == 0) || (d.comPort == 1 && d.baudRate > 0));
  FUZZ_CHECK(d.userRecordUnknown ? d.userRecordNumber == 0 : d.userRecordNumber >= 1);
  FUZZ_CHECK(!d.linkStarted && !d.online);
  platform::SetPortTransport(0, "");
  fuzz::RemoveHostFile(directory + "DOOR32.SYS");
  return 0;
}
