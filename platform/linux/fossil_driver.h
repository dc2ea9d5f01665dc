// The FOSSIL driver of the Linux program: COM1 to COM8 as ports 0 to 7,
// each over the transport its FOSSIL_COMn setting names.
#pragma once

#include "platform/fossil.h"

namespace platform {

// The driver that answers INT 14h when no other is installed.
FossilDriver& SystemFossilDriver();

}  // namespace platform
