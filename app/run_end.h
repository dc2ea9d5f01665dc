// Every way a run ends, as one line in the system log: why it ended, on
// which node and for which caller, so that a sysop who reads the log sees
// each run to its end, a hang-up or a stop signal as well as an error.
//
//   node 1, caller "A CALLER": the run ended: the caller hung up
#pragma once

#include <string_view>

#include "platform/system_log.h"

// The cause the end line gives when the program itself stops the run (the
// caller declined to go on, the door is not configured), and how grave the
// end is.
void NoteRunEnd(std::string_view why, platform::LogSeverity severity = platform::LogSeverity::Warning);

// Writes the end line of a run whose drop file was read: a file error that
// stopped it, the door session's end (lost carrier, a stop signal,
// inactivity, the time limit), the cause noted, or its normal end.
void LogRunEnd();

// Writes the end line of a run that ended before a drop file was read.
void LogStartEnd(std::string_view why);
