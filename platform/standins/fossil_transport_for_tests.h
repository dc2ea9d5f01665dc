// What tests set on the Linux FOSSIL driver's ports: the transport of the
// next initialise and the stall limit. The door itself never calls these.
#pragma once

#include <memory>

#include "platform/fossil_transport.h"

namespace platform {

// The next initialise (04h) of the port uses this transport instead of the
// one its setting names.
void UseFossilTransport(int port, std::unique_ptr<FossilTransport> transport);

// How long a flush waits for a caller who takes no output before it drops
// the rest; 0 puts the standard limit back.
void SetFossilStallLimitForTest(int milliseconds);

}  // namespace platform
