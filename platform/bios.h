// The PC BIOS answers the door asks for: the video mode (INT 10h function
// 0Fh) and the extended shift state (INT 16h function 12h). On Linux the
// mode is colour text (3) and the right Shift key is never held.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint8_t kVideoModeColorText = 3;
constexpr uint8_t kVideoModeMonoText = 7;

uint8_t VideoMode();
// AL of INT 16h function 12h; bit 0 the right Shift key.
uint8_t ExtendedShiftState();

}  // namespace platform
