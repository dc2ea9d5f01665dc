// The console's device when none is installed, named apart from the
// terminal view so that the console service needs no terminal headers.
#pragma once

#include "platform/console.h"

namespace platform {

// The device for the console when none is installed, made on first use:
// the terminal that DOOR_CONSOLE chooses (none: headless; tty: the
// controlling terminal or a message; otherwise the controlling terminal
// when the process is in its foreground, else headless).
ConsoleDevice& SystemConsoleDevice();

}  // namespace platform
