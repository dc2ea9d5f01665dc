// The recording system log.
#include "platform/standins/standin_system_log.h"

namespace platform {

// Write stores its own copy of the text, since the view need not outlast the call; the destructor
// withdraws only an installed log.
RecordingSystemLog::~RecordingSystemLog() {
  if (installed_) InstallSystemLogService(nullptr);
}

void RecordingSystemLog::Install() {
  InstallSystemLogService(this);
  installed_ = true;
}

void RecordingSystemLog::Write(LogSeverity severity, std::string_view line) {
  lines.push_back(LoggedLine{severity, std::string(line)});
}

}  // namespace platform
