// Caller scripts over the door program.
#include "caller_script.h"

#include <unistd.h>

#include <atomic>
#include <thread>

namespace reliability {

namespace {

// Does one step; false when its wait ran out.
bool DoStep(doortest::DoorOnLink& door, const TestBbs& bbs, const Step& step, ScriptResult& result) {
  // Only the three waits can fail, each after kStepBoundMs; every other kind reports success as
  // soon as it has been carried out.
  switch (step.kind) {
    case Step::Kind::WaitText: return door.WaitForAfter(step.text, 0, kStepBoundMs);
    case Step::Kind::WaitBytes: return door.WaitForBytes(step.bytes, kStepBoundMs);
    case Step::Kind::WaitHandlers: return door.WaitForStopHandlers(kStepBoundMs);
    case Step::Kind::Send: door.Send(step.text); return true;
    case Step::Kind::Pause: door.Idle(step.number); return true;
    // Sleeps without calling the door link, so nothing is taken from it meanwhile, unlike Pause,
    // which idles through the link. usleep counts microseconds: a step of 250 sleeps 250000.
    case Step::Kind::Stall: usleep(static_cast<useconds_t>(step.number) * 1000); return true;
    case Step::Kind::HangUp: door.HangUp(); return true;
    case Step::Kind::Signal:
      // Must come before the signal: a door that has already ended would have no open files to
      // list.
      result.openAtSignal = door.OpenFileNames(bbs.driveC());
      door.Signal(step.number);
      return true;
  }
  return false;
}

std::string StepText(const Step& step) {
  switch (step.kind) {
    case Step::Kind::WaitText: return "wait for '" + step.text + "'";
    case Step::Kind::WaitBytes: return "wait for " + std::to_string(step.bytes) + " bytes";
    case Step::Kind::WaitHandlers: return "wait for the stop signal handlers";
    // The other kinds never fail in DoStep, so they need no text of their own.
    default: break;
  }
  return "step";
}

ScriptResult RunScript(const CallerScript& script) {
  ScriptResult result;
  // Set before the early returns below, so that a script that never got going can still be told by
  // its name.
  result.name = script.name;
  TestBbs bbs(script.plan);
  if (!bbs.made()) {
    result.stepFailed = "writing the BBS";
    return result;
  }
  // Read before the door starts, so that it holds none of the door's own changes.
  result.before = ReadBbsState(bbs);
  doortest::DoorOnLink door;
  if (!door.Start(DoorLaunchOn(bbs))) {
    result.stepFailed = "starting the door";
    return result;
  }
  for (const Step& step : script.steps) {
    if (!DoStep(door, bbs, step, result)) {
      result.stepFailed = StepText(step);
      // Leaves the loop, not the function: the door still has to be finished and its output and
      // files collected after a failed step.
      break;
    }
  }
  const int end = door.Finish(kEndBoundMs);
  // A door ended by a signal of its own accord or from the script counts as ended in bound; only 0
  // counts as a normal exit.
  result.endedInBound = end != doortest::kKilledAtBound;
  result.exitedWithZero = end == 0;
  result.endText = door.Process().EndText();
  result.received = door.Received();
  result.errors = door.Errors();
  // Read once Finish has returned, so that the door's last writes are in it.
  result.after = ReadBbsState(bbs);
  return result;
}

}  // namespace

namespace {

Step MakeStep(Step::Kind kind, std::string text = "", size_t bytes = 0, int number = 0) {
  Step step;
  step.kind = kind;
  step.text = std::move(text);
  step.bytes = bytes;
  step.number = number;
  return step;
}

}  // namespace

Step WaitText(std::string text) { return MakeStep(Step::Kind::WaitText, std::move(text)); }
Step WaitBytes(size_t bytes) { return MakeStep(Step::Kind::WaitBytes, "", bytes); }
Step WaitHandlers() { return MakeStep(Step::Kind::WaitHandlers); }
Step Send(std::string keys) { return MakeStep(Step::Kind::Send, std::move(keys)); }
Step Pause(int milliseconds) { return MakeStep(Step::Kind::Pause, "", 0, milliseconds); }
Step Stall(int milliseconds) { return MakeStep(Step::Kind::Stall, "", 0, milliseconds); }
Step HangUpStep() { return MakeStep(Step::Kind::HangUp); }
Step SignalStep(int number) { return MakeStep(Step::Kind::Signal, "", 0, number); }

std::vector<ScriptResult> RunScripts(const std::vector<CallerScript>& scripts, int together) {
  // Sized in full before the threads start: each worker writes only the elements whose index it
  // drew, so no lock is needed and the results keep the scripts' order.
  std::vector<ScriptResult> results(scripts.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // The atomic counter hands out each index once. With three scripts and two workers, they draw
    // 0 and 1, the first to finish draws 2, and each stops when it draws a number of 3 or more.
    for (size_t i = next++; i < scripts.size(); i = next++) results[i] = RunScript(scripts[i]);
  };
  std::vector<std::thread> workers;
  // At least one worker for a limit of 0 or less, and never more workers than scripts: 3 scripts
  // with a limit of 8 start 3 threads, and no scripts start none.
  const size_t count = std::min(scripts.size(), static_cast<size_t>(together < 1 ? 1 : together));
  for (size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  // The workers hold references to the locals of this function, so all must have ended before it
  // returns.
  for (std::thread& thread : workers) thread.join();
  return results;
}

std::vector<std::string> EndingProblems(const ScriptResult& result) {
  std::vector<std::string> problems;
  if (!result.stepFailed.empty()) problems.push_back("the script stopped at: " + result.stepFailed);
  // A door killed at the bound gets this problem alone, not a second one about its exit code; a
  // failed step is listed besides either.
  if (!result.endedInBound) {
    problems.push_back("the door did not end within " + std::to_string(kEndBoundMs / 1000) + " s and was killed");
  } else if (!result.exitedWithZero) {
    problems.push_back("the door ended with " + result.endText + ", not a normal exit with code 0");
  }
  return problems;
}

}  // namespace reliability
