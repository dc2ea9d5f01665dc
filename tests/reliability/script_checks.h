// Checks shared by the hang-up and signal tests, which run the door program
// itself: the invariants over a script's files, with USERS.DAT as an
// upgrade on the day of the run would leave it.
#pragma once

#include <string>
#include <vector>

#include "caller_script.h"
#include "invariants.h"

namespace reliability {

// The prompts the caller answers, as the door sends them.
inline constexpr const char* kContinueQuestion = "Do you wish to continue the process? [Yes]: ";
inline constexpr const char* kEditQuestion = "Do you wish to edit the configuration? [Yes]: ";
inline constexpr const char* kIdPrompt = "Please enter your 7-digit Subscription ID: ";
inline constexpr const char* kChecking = "Checking Subscription ID...";
inline constexpr const char* kEditorMenu = "Select [A-D, Q/Quit]: ";
inline constexpr const char* kPathField = "Path to RENEGADE.DAT: ";
inline constexpr const char* kLevelPicker = "Select Level: ";
inline constexpr const char* kSysopLevelField = "Sysop Security Level: ";
inline constexpr const char* kClosingLine = "MORVEN Version 1.2";
inline constexpr const char* kLostCarrier = "Lost Carrier";

// The days a batch of scripts ran on: the local date when it began and
// when it ended.
struct RunDays {
  int year[2], month[2], day[2];
};
RunDays TodayAsFirstDay();
void NoteLastDay(RunDays& days);

// The files of a script's run against the invariants; the ID is the one the
// caller typed, empty when none.
Verdict CheckScriptFiles(const ScriptResult& result, const RunDays& days, const std::string& typedId);

// Every problem, as lines.
std::string ProblemText(const std::vector<std::string>& ending, const Verdict& verdict);

}  // namespace reliability
