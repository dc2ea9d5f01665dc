// The program's stop: the exit handler chain and the file error report.
//
// A stop never returns, so a handler that stops again never comes back to
// the stop that ran it: the inner stop simply carries on with the handlers
// still registered, and the outer one's frame is left behind for good.
#include "common/stop_program.h"

#include <string>
#include <vector>

#include "common/local_message.h"
#include "common/text_helpers.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/system_log.h"

namespace {

// The registered handlers, oldest first.
std::vector<ExitHandler>& Handlers() {
  static std::vector<ExitHandler> handlers;
  return handlers;
}

// A file error report waiting for the end of the handler chain.
struct PendingReport {
  bool waiting = false;
  uint16_t error = 0;
  std::string where;
};

PendingReport& Report() {
  static PendingReport report;
  return report;
}

bool reportEveryError = false;

// The file error that began the stop in progress; error 0 for any other stop.
StopCause& Cause() {
  static StopCause cause;
  return cause;
}

// The system log's copy of a file error report.
void LogFileError(uint16_t error, std::string_view where) {
  platform::WriteSystemLog(platform::LogSeverity::Error,
                           "File error " + NumberText(error) + " at " + std::string(where) + ".");
}

// Writes the report as a local-only message, so a headless console also
// passes it to standard error. It starts on a line of its own.
void WriteFileErrorReport(const PendingReport& report) {
  WriteLocalMessage("File error " + NumberText(report.error) + " at " + report.where + ".", MessageStart::OwnLine);
}

// Runs what is left of the chain, then ends the process. Any stop begun by a
// handler has already cleared a waiting report, so one that is still waiting
// here belongs to the last stop.
[[noreturn]] void FinishStop(uint8_t code) {
  std::vector<ExitHandler>& handlers = Handlers();
  while (!handlers.empty()) {
    const ExitHandler handler = handlers.back();
    handlers.pop_back();
    handler();
  }
  if (Report().waiting) {
    Report().waiting = false;
    WriteFileErrorReport(Report());
  }
  platform::CloseConsole();
  platform::EndProcess(code);
}

}  // namespace

void RegisterExitHandler(ExitHandler handler) {
  if (handler != nullptr) Handlers().push_back(handler);
}

void StopProgram(uint8_t code) {
  // A stop from inside a handler takes the place of the one in progress,
  // report and all.
  Report().waiting = false;
  Cause() = StopCause{};
  FinishStop(code);
}

void StopOnFileError(uint16_t error, std::string_view where) {
  LogFileError(error, where);
  Cause().fileError = error;
  Cause().where.assign(where);
  PendingReport& report = Report();
  report.error = error;
  report.where.assign(where);
  if (reportEveryError) {
    report.waiting = false;
    WriteFileErrorReport(report);
  } else {
    report.waiting = true;
  }
  FinishStop(static_cast<uint8_t>(error));
}

void ReportEveryFileError(bool on) { reportEveryError = on; }

const StopCause& CauseOfStop() { return Cause(); }
