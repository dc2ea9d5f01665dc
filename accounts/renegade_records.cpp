// Lookups in Renegade's records and the load of RENEGADE.DAT.
#include "accounts/renegade_records.h"

#include "common/file_checks.h"

const ValidationLevel* LevelOfLetter(const RenegadeConfig& config, char letter) {
  // Keeps the index within 0 to 25: "C" gives levels[2], while "c" gives nullptr. The pointer
  // leads into config, so it is valid only as long as config is.
  if (letter < 'A' || letter > 'Z') return nullptr;
  return &config.levels[letter - 'A'];
}

std::string UserFileName(const RenegadeConfig& config) {
  return config.dataPath.Text() + "USERS.DAT";
}

uint16_t LoadRenegadeConfig(const char* name, RenegadeConfig& config) {
  platform::DosHandle handle = -1;
  const uint16_t error = OpenRecordFile(name, handle);
  // Only a failed open comes back to the caller.
  if (error != 0) return error;
  ReadRecord(handle, &config, kRenegadeConfigSize, "RENEGADE.DAT read");
  CloseFile(handle, "RENEGADE.DAT close");
  return 0;
}
