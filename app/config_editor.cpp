// The configuration editor and the validation level picker.
#include <cstring>
#include <string>

#include "accounts/renegade_records.h"
#include "app/door_config.h"
#include "app/run_end.h"
#include "app/prompts.h"
#include "common/file_checks.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"
#include "term/color.h"
#include "term/output.h"

namespace {

// The level letter, " - " and the level's description; a letter outside A
// to Z (none chosen yet) shows as its character alone.
std::string LevelText(char letter) {
  std::string text(1, letter);
  text += " - ";
  if (const ValidationLevel* level = LevelOfLetter(renegadeConfig, letter)) {
    text += level->description.View();
  }
  return text;
}

void ShowOptions() {
  ClearScreen();
  SetForeground(14);
  WriteLine("Renegade ZUNA v1.2 Configuration", 2);
  SetForeground(3);
  WriteLine("A. Path to RENEGADE.DAT : " + doorConfig.renegadePath.Text(), 1);
  WriteLine("B. $10 Upgrade Level    : " + LevelText(doorConfig.level10), 1);
  WriteLine("C. $25 Upgrade Level    : " + LevelText(doorConfig.level25), 1);
  WriteLine("D. Sysop Security Level : " + NumberText(LittleEndianValue(doorConfig.sysopLevel)), 2);
}

// Stores a path typed under A: its length and characters, first 40 kept.
// The bytes past the new length stay as they were, so a shorter path leaves
// the tail of the longer one in the record, as MORVEN.DAT has always had it.
void StorePath(BoundedText<40>& field, std::string_view path) {
  const size_t kept = path.size() < sizeof field.chars ? path.size() : sizeof field.chars;
  std::memcpy(field.chars, path.data(), kept);
  field.length = static_cast<uint8_t>(kept);
}

void SaveDoorConfig() {
  const platform::DosHandle handle = CreateRecordFile(kConfigName, kConfigName);
  WriteRecord(handle, &doorConfig, kDoorConfigSize, kConfigName);
  CloseFile(handle, kConfigName);
}

}  // namespace

void EditDoorConfig() {
  for (;;) {
    ShowOptions();
    SetForeground(9);
    WriteText("Select [A-D, Q/Quit]: ");
    const char key = ReadKeyFromSet("ABCDQ", true);
    WriteLine("", 1);
    switch (key) {
      case 'A': {
        WriteText("Path to RENEGADE.DAT: ");
        const std::string path = ReadField(40);
        StorePath(doorConfig.renegadePath, WithTrailingBackslash(path));
        break;
      }
      case 'B': doorConfig.level10 = PickValidationLevel(); break;
      case 'C': doorConfig.level25 = PickValidationLevel(); break;
      case 'D': {
        WriteText("Sysop Security Level: ");
        const std::string level = ReadField(3);
        StoreLittleEndian(doorConfig.sysopLevel, static_cast<uint16_t>(FieldNumber(level)));
        break;
      }
      case 'Q': SaveDoorConfig(); return;
      default: return;  // no key comes before the link is up
    }
  }
}

char PickValidationLevel() {
  if (LoadRenegadeConfig(RenegadeFileName(), renegadeConfig) != 0) {
    SetForeground(12);
    WriteLine("Error Reading RENEGADE.DAT.", 1);
    NoteRunEnd("RENEGADE.DAT cannot be read at " + platform::AbsoluteHostPath(RenegadeFileName()),
               platform::LogSeverity::Error);
    StopProgram(1);
  }
  ClearScreen();
  SetForeground(14);
  WriteLine("Select Validation Level", 2);
  SetForeground(3);
  for (char left = 'A'; left <= 'Y'; left += 2) {
    const char right = static_cast<char>(left + 1);
    WriteText(std::string(1, left) + ". " +
              FitText(LevelOfLetter(renegadeConfig, left)->description.View(), 27));
    WriteLine(std::string(1, right) + ". " + LevelOfLetter(renegadeConfig, right)->description.Text(), 1);
  }
  WriteLine("", 1);
  SetForeground(9);
  WriteText("Select Level: ");
  return ReadKeyFromSet("ABCDEFGHIJKLMNOPQRSTUVWXYZ", true);
}
