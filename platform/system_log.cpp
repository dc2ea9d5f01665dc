// The system log service: the host's log, or a stand-in, and the check of
// the facility setting.
#include "platform/system_log.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/system_log_socket.h"

namespace platform {
namespace {

SystemLogService* installed = nullptr;

// The service in force.
SystemLogService& Service() { return installed != nullptr ? *installed : LinuxSystemLogService(); }

}  // namespace

void WriteSystemLog(LogSeverity severity, std::string_view line) { Service().Write(severity, line); }

void InstallSystemLogService(SystemLogService* service) { installed = service; }

std::string SystemLogSettingProblem() {
  const char* setting = std::getenv("DOOR_SYSLOG_FACILITY");
  if (SyslogFacility(setting) >= 0) return "";
  return "The setting DOOR_SYSLOG_FACILITY=" + std::string(setting) +
         " names no facility (user, daemon, local0 to local7).";
}

}  // namespace platform
