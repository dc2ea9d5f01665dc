// The host's system log as Linux keeps it: a datagram in the traditional
// syslog form to the local log socket.
#pragma once

#include "platform/system_log.h"

namespace platform {

// The syslog facility code that a DOOR_SYSLOG_FACILITY value names, -1 for
// none; an unset or empty value is the default, local0.
int SyslogFacility(const char* setting);

// The log in force unless a test installs another (InstallSystemLogService).
SystemLogService& LinuxSystemLogService();

}  // namespace platform
