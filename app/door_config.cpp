// The door's configuration and Renegade's main record as the run holds
// them, and what every part of the run reads from them: the name of
// RENEGADE.DAT, the sysop level and who is offered the editor. The editor
// that changes them is app/config_editor.cpp.
#include "app/door_config.h"

#include <string>

DoorConfig doorConfig;
RenegadeConfig renegadeConfig;

const char* RenegadeFileName() {
  static std::string name;
  name = doorConfig.renegadePath.Text() + "RENEGADE.DAT";
  return name.c_str();
}

int16_t SysopLevel() { return static_cast<int16_t>(LittleEndianValue(doorConfig.sysopLevel)); }

void StartNewDoorConfig() {
  doorConfig = DoorConfig{};
  StoreLittleEndian(doorConfig.sysopLevel, static_cast<uint16_t>(kNewConfigSysopLevel));
}

bool EditorOfferedTo(int32_t securityLevel, int32_t baudRate) {
  const int16_t sysopLevel = SysopLevel();
  if (sysopLevel == 0 && baudRate != 0) return false;
  return securityLevel >= sysopLevel;
}
