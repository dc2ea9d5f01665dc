// The host's system log: one line per call, tagged `morven` with the
// process id, under a facility the sysop can route (setting
// DOOR_SYSLOG_FACILITY: user, daemon or local0 to local7; local0 when not
// set). The line is console text in code page 437: its upper half reaches the
// log as UTF-8, and a control byte as "?". A log that is missing, full or
// stuck loses the line; writing never waits for it.
//
// The service in force is the Linux one unless a test installs a stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// How much a line matters, as the system log ranks it.
enum class LogSeverity : uint8_t { Error, Warning, Notice, Info };

class SystemLogService {
 public:
  virtual ~SystemLogService() = default;
  virtual void Write(LogSeverity severity, std::string_view line) = 0;
};

// Writes one line through the service in force.
void WriteSystemLog(LogSeverity severity, std::string_view line);
// Installs a service in place of the one in force; nullptr puts the Linux
// service back. The caller keeps ownership.
void InstallSystemLogService(SystemLogService* service);

// A DOOR_SYSLOG_FACILITY that names no facility, as a message naming the
// setting; empty when it is unset or usable.
std::string SystemLogSettingProblem();

}  // namespace platform
