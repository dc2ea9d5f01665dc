// MORVEN.DAT: the door's one 45-byte configuration record, and the
// on-screen editor through which the sysop changes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "accounts/little_endian.h"
#include "accounts/renegade_records.h"
#include "common/bounded_text.h"

inline constexpr const char* kConfigName = "MORVEN.DAT";
constexpr uint16_t kDoorConfigSize = 45;

// The door's configuration, stored as the only record of MORVEN.DAT.
struct DoorConfig {
  BoundedText<40> renegadePath;  // 0: directory of RENEGADE.DAT, ends in a backslash
  char level10 = 0;              // 41: level letter of the $10 list, 0 before one is chosen
  char level25 = 0;              // 42: level letter of the $25 list
  Le16 sysopLevel;               // 43: lowest security level offered the editor (signed)
};

static_assert(sizeof(DoorConfig) == kDoorConfigSize);
static_assert(offsetof(DoorConfig, level10) == 41);
static_assert(offsetof(DoorConfig, level25) == 42);
static_assert(offsetof(DoorConfig, sysopLevel) == 43);

// The configuration of the run, and Renegade's main record as last read.
extern DoorConfig doorConfig;
extern RenegadeConfig renegadeConfig;

// The name of RENEGADE.DAT: renegadePath followed directly by RENEGADE.DAT.
const char* RenegadeFileName();
// The sysop level as the signed number it is compared as.
int16_t SysopLevel();

// The sysop level of a new configuration: only a caller of level 255 or
// more is offered the editor until the sysop sets another.
constexpr int16_t kNewConfigSysopLevel = 255;

// Starts a new configuration in memory, before the editor opens on a door
// without MORVEN.DAT: no path, no levels, the sysop level above.
void StartNewDoorConfig();

// True when the caller is offered the editor: a security level of at least
// the sysop level. A sysop level of 0 (one never set, or typed as no
// number) offers it to no remote caller, only to the sysop at the local
// keyboard (baud rate 0).
bool EditorOfferedTo(int32_t securityLevel, int32_t baudRate);

// Runs the editor until the sysop picks Q, then writes MORVEN.DAT.
void EditDoorConfig();
// Lists Renegade's 26 levels and returns the letter picked, A to Z.
char PickValidationLevel();
