// What tests set on the stop signals. The door itself never calls this.
#pragma once

namespace platform {

// Forgets a received stop signal, so that the next test starts without one.
void ClearStopSignal();

}  // namespace platform
