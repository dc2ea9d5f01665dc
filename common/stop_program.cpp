// The program's stop: the exit handler chain and the file error report.
//
// A stop never returns, so a handler that stops again never comes back to
// the stop that ran it: the inner stop simply carries on with the handlers
// still registered, and the outer one's frame is left behind for good.
#include "common/stop_program.h"

#include <cctype>
#include <string>
#include <vector>

#include "common/local_message.h"
#include "common/text_helpers.h"
#include "platform/console.h"
#include "platform/dos_files.h"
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
  std::string detail;  // the file, the cause and what was spent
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

// What the run has spent, for the reports.
std::string& Spent() {
  static std::string spent = "nothing was spent";
  return spent;
}

// The line after a file error's: the file and the system's cause, when the
// failed call was the file service's, and what the run has spent.
std::string DetailOf(uint16_t error) {
  const platform::FileFailure failure = platform::LastFileFailure();
  std::string detail;
  if (failure.error == error && !failure.path.empty()) detail = failure.path + ": " + failure.cause + "; ";
  const std::string& spent = Spent();
  detail += detail.empty() && !spent.empty() ? std::string(1, static_cast<char>(std::toupper(spent[0]))) + spent.substr(1)
                                             : spent;
  return detail + ".";
}

// The system log's copy of a file error report, its detail with it.
void LogFileError(uint16_t error, std::string_view where, const std::string& detail) {
  platform::WriteSystemLog(platform::LogSeverity::Error,
                           "File error " + NumberText(error) + " at " + std::string(where) + ". " + detail);
}

// Writes the report as a local-only message, so a headless console also
// passes it to standard error. It starts on a line of its own.
void WriteFileErrorReport(const PendingReport& report) {
  WriteLocalMessage("File error " + NumberText(report.error) + " at " + report.where + ".", MessageStart::OwnLine);
  WriteLocalMessage(report.detail);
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

void StopOnFileError(uint16_t error, std::string_view given) {
  // A report always names a file: where the caller gave no place, the
  // failed call's own path stands in.
  const platform::FileFailure failure = platform::LastFileFailure();
  const std::string where(!given.empty()                                   ? given
                          : failure.error == error && !failure.path.empty() ? std::string_view(failure.path)
                                                                            : std::string_view("a file of the door's"));
  const std::string detail = DetailOf(error);
  LogFileError(error, where, detail);
  Cause().fileError = error;
  Cause().where.assign(where);
  PendingReport& report = Report();
  report.error = error;
  report.where.assign(where);
  report.detail = detail;
  if (reportEveryError) {
    report.waiting = false;
    WriteFileErrorReport(report);
  } else {
    report.waiting = true;
  }
  FinishStop(static_cast<uint8_t>(error));
}

void ReportEveryFileError(bool on) { reportEveryError = on; }

void NoteSpent(std::string_view what) { Spent().assign(what); }

const StopCause& CauseOfStop() { return Cause(); }
