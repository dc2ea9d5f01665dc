// The one way the program stops: registered exit handlers first, then the
// console is flushed and closed and the process ends with the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A procedure run once when the program stops.
using ExitHandler = void (*)();

// Adds a handler; the most recently registered runs first.
void RegisterExitHandler(ExitHandler handler);

// Runs the registered handlers, the most recent first, each unregistered just
// before it runs so that it runs at most once. A handler may stop again: its
// code replaces this one and the handlers still registered run as before.
// With no handler left, the console is closed and the process ends.
[[noreturn]] void StopProgram(uint8_t code);

// An unexpected file error: stops with the error's number as code; the report
// (error number and where) goes to the local console only when no exit
// handler called StopProgram again.
// Every file error is also written to the system log.
[[noreturn]] void StopOnFileError(uint16_t error, std::string_view where);

// What the run has spent so far, for the report of a file error that stops
// it ("nothing was spent" until the run says otherwise). The report follows
// its line with one that gives the Linux path and the system's cause of the
// failed call, where the file service knows them, and this.
void NoteSpent(std::string_view what);

// With this on, the report of a file error goes to the local console at
// once, whatever the exit handlers do afterwards: the door keeps its exit
// code of 0 for the BBS, but a failure is never passed over in silence.
void ReportEveryFileError(bool on);

// Why the program is stopping, for the exit handlers: the unexpected file
// error that began the stop, or error 0 when the stop was asked for (a stop
// from a handler takes the place of the one in progress, cause and all).
struct StopCause {
  uint16_t fileError = 0;
  std::string where;
};
const StopCause& CauseOfStop();
