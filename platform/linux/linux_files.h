// The Linux file service itself: the one in force unless a test installs
// another (InstallFileService in dos_files.h), and the one that the test
// stand-ins pass their calls through to.
#pragma once

#include "platform/dos_files.h"

namespace platform {

FileService& LinuxFiles();

}  // namespace platform
