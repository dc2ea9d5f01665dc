// What tests set on the BIOS: the answers of its two calls. The door itself
// never calls these.
#pragma once

#include <cstdint>

namespace platform {

// The video mode and extended shift state that VideoMode and
// ExtendedShiftState answer from now on.
void SetBiosAnswers(uint8_t videoMode, uint8_t shiftState);
// The Linux answers again: colour text, no Shift held.
void ResetBiosAnswers();

}  // namespace platform
