// The multiplex and DESQview answers of a Linux machine.
#pragma once

#include "platform/multiplex.h"

namespace platform {

// The answers in force unless a test installs others (InstallMultiplexService).
MultiplexService& LinuxMultiplexService();

}  // namespace platform
