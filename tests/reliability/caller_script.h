// A caller's part in a run of the door program, as a script of steps: wait
// for a text, send keys, pause, hang up, send the door a signal. Runs of
// several scripts go side by side, each door on a BBS of its own, since
// most of a run is the door's own fixed pauses (the link's start and end).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "invariants.h"
#include "test_bbs.h"

namespace reliability {

// One step of a script.
struct Step {
  enum class Kind { WaitText, WaitBytes, WaitHandlers, Send, Pause, Stall, HangUp, Signal };
  Kind kind = Kind::Pause;
  std::string text;  // WaitText: the text; Send: the keys
  size_t bytes = 0;  // WaitBytes: bytes received in all
  int number = 0;    // Pause, Stall: milliseconds; Signal: the signal
};

Step WaitText(std::string text);
Step WaitBytes(size_t bytes);
Step WaitHandlers();
Step Send(std::string keys);
// A pause in which the caller goes on taking what the door sends.
Step Pause(int milliseconds);
// A pause in which the caller takes nothing, so the link fills up.
Step Stall(int milliseconds);
Step HangUpStep();
Step SignalStep(int number);

// A whole script: the BBS it runs on and the steps.
struct CallerScript {
  std::string name;
  BbsPlan plan;
  std::vector<Step> steps;
};

// What came of one script.
struct ScriptResult {
  std::string name;
  std::string stepFailed;  // the step whose wait ran out; empty when every step was done
  bool endedInBound = false;
  bool exitedWithZero = false;
  std::string endText;     // "exit code 0", "killed by signal 13", ...
  std::string received;    // what the caller received
  std::string errors;      // the door's standard error
  // The door's open files (of the BBS) when the signal was sent, by name,
  // separated by blanks: where in its file work the signal met it.
  std::string openAtSignal;
  BbsState before;
  BbsState after;
};

// Bounds: a wait for a text, and the door's end after the last step.
inline constexpr int kStepBoundMs = 15000;
inline constexpr int kEndBoundMs = 10000;

// Runs the scripts, at most `together` at a time, and gives their results
// in the scripts' order.
std::vector<ScriptResult> RunScripts(const std::vector<CallerScript>& scripts, int together);

// The problems of a result: the door must have done every step, ended by
// itself with code 0 within the bound after the last step.
std::vector<std::string> EndingProblems(const ScriptResult& result);

}  // namespace reliability
