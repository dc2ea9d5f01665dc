// A system log for tests that keeps every line it is given, in order.
#pragma once

#include <string>
#include <vector>

#include "platform/system_log.h"

namespace platform {

// One line as the door wrote it.
struct LoggedLine {
  LogSeverity severity = LogSeverity::Info;
  std::string text;
};

class RecordingSystemLog : public SystemLogService {
 public:
  ~RecordingSystemLog() override;
  // Installs this log in place of the Linux one until it is destroyed.
  void Install();

  void Write(LogSeverity severity, std::string_view line) override;

  std::vector<LoggedLine> lines;

 private:
  bool installed_ = false;
};

}  // namespace platform
