// What tests set on the console. The door itself never calls this.
#pragma once

namespace platform {

// A blank screen, the whole-screen window, attribute 7, cursor at the top
// left, no screen view. The installed device stays.
void ResetConsole();

}  // namespace platform
