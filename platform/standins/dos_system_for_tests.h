// What tests set on the operating system's process services: the version it
// answers. The door itself never calls this.
#pragma once

#include "platform/dos_system.h"

namespace platform {

// The answer of GetDosVersion from now on; a major of 0 puts the Linux
// answer back.
void SetDosVersionForTest(DosVersion version);

}  // namespace platform
