// The caller hangs up: at every prompt of a caller's run and of a sysop's
// run through the configuration editor, in the middle of a large title
// screen, and while the door checks the ID. The door program runs over a
// socket pair; closing the caller's end is the hang-up. After each, the door
// ends by itself with code 0 within the bound (a key wait takes the closed
// link as a lost carrier; writing to it never kills the door by SIGPIPE),
// and the invariants of the files hold: nothing looked up is logged, no ID
// moves, MORVEN.DAT stays as it was when the editor is left by a hang-up.
#include <gtest/gtest.h>

#include "figures.h"
#include "script_checks.h"

namespace {

using namespace reliability;

// A place to hang up at, and what the run must have done by then.
struct HangUpPoint {
  CallerScript script;
  std::string typedId;  // the ID the run looks up; empty when it never gets that far
  bool granted = false;
  bool atKeyWait = true;  // the door notices the hang-up at a key wait
};

// A hang-up at a key wait, before any ID is looked up.
HangUpPoint AtKeyWait(std::string name, BbsPlan plan, std::vector<Step> steps) {
  HangUpPoint point;
  point.script = CallerScript{std::move(name), plan, std::move(steps)};
  return point;
}

constexpr size_t kLargeTitle = 4u << 20;

BbsPlan Caller() { return BbsPlan{}; }

BbsPlan Sysop() {
  BbsPlan plan;
  plan.sysopCaller = true;
  return plan;
}

BbsPlan LargeTitle() {
  BbsPlan plan;
  plan.titleBytes = kLargeTitle;
  return plan;
}

// A hang-up once the ID is entered: no key wait comes after it, so the run
// goes on to its end and grants the ID to a caller who has gone.
HangUpPoint AfterTheLastKeyWait() {
  const std::string id = ActiveId(ListKind::Ten, 3);
  HangUpPoint point = AtKeyWait("the ID check, after Enter", Caller(),
                                {WaitText(kContinueQuestion), Send("Y"), WaitText(kIdPrompt), Send(id + "\r"),
                                 WaitText(kChecking), HangUpStep()});
  point.typedId = id;
  point.granted = true;
  point.atKeyWait = false;
  return point;
}

std::vector<HangUpPoint> HangUpPoints() {
  const std::string id = ActiveId(ListKind::Ten, 3);
  std::vector<HangUpPoint> points = {
      AtKeyWait("the continue question", Caller(), {WaitText(kContinueQuestion), HangUpStep()}),
      AtKeyWait("the empty ID field", Caller(), {WaitText(kContinueQuestion), Send("Y"), WaitText(kIdPrompt), HangUpStep()}),
      AtKeyWait("the ID field with three characters typed",
        Caller(),
        {WaitText(kContinueQuestion), Send("Y"), WaitText(kIdPrompt), Send(id.substr(0, 3)), Pause(200), HangUpStep()}),
      AfterTheLastKeyWait(),
      AtKeyWait("the middle of a 4 MiB title screen", LargeTitle(), {WaitBytes(256u << 10), HangUpStep()}),
      AtKeyWait("a full link: the caller stops reading the title, then hangs up", LargeTitle(),
                {WaitBytes(64u << 10), Stall(2000), HangUpStep()}),
      AtKeyWait("the sysop's edit question", Sysop(), {WaitText(kEditQuestion), HangUpStep()}),
      AtKeyWait("the editor's menu", Sysop(), {WaitText(kEditQuestion), Send("Y"), WaitText(kEditorMenu), HangUpStep()}),
      AtKeyWait("the editor's path field, part typed",
        Sysop(),
        {WaitText(kEditQuestion), Send("Y"), WaitText(kEditorMenu), Send("A"), WaitText(kPathField), Send("C:\\NEW"),
         Pause(200), HangUpStep()}),
      AtKeyWait("the editor's level picker",
        Sysop(),
        {WaitText(kEditQuestion), Send("Y"), WaitText(kEditorMenu), Send("B"), WaitText(kLevelPicker), HangUpStep()}),
      AtKeyWait("the editor's sysop level field, part typed",
        Sysop(),
        {WaitText(kEditQuestion), Send("Y"), WaitText(kEditorMenu), Send("D"), WaitText(kSysopLevelField), Send("9"),
         Pause(200), HangUpStep()}),
      AtKeyWait("the continue question after the editor",
        Sysop(),
        {WaitText(kEditQuestion), Send("Y"), WaitText(kEditorMenu), Send("Q"), WaitText(kContinueQuestion),
         HangUpStep()}),
  };
  if (FullSweep()) {
    // The title screen cut at further places, from its first piece on.
    for (size_t kib : {1u, 16u, 64u, 128u, 512u, 1024u, 2048u}) {
      points.push_back(AtKeyWait("the title screen after " + std::to_string(kib) + " KiB", LargeTitle(),
                                 {WaitBytes(kib << 10), HangUpStep()}));
    }
  }
  return points;
}

TEST(HangUps, AtEveryPromptTheDoorEndsByItselfAndLosesNothing) {
  const std::vector<HangUpPoint> points = HangUpPoints();
  std::vector<CallerScript> scripts;
  for (const HangUpPoint& point : points) scripts.push_back(point.script);
  RunDays days = TodayAsFirstDay();
  const std::vector<ScriptResult> results = RunScripts(scripts, 6);
  NoteLastDay(days);

  for (size_t i = 0; i < points.size(); ++i) {
    const HangUpPoint& point = points[i];
    const ScriptResult& result = results[i];
    SCOPED_TRACE("hang-up at " + point.script.name);
    const std::vector<std::string> ending = EndingProblems(result);
    const Verdict verdict = CheckScriptFiles(result, days, point.typedId);
    EXPECT_TRUE(ending.empty() && verdict.Holds()) << ProblemText(ending, verdict);
    EXPECT_EQ(verdict.granted, point.granted);
    EXPECT_EQ(verdict.logResult, point.granted ? "VALID    $10" : "");
    if (point.atKeyWait) {
      EXPECT_NE(result.errors.find(kLostCarrier), std::string::npos)
          << "the door took the hang-up at a key wait as a lost carrier; its standard error:\n"
          << result.errors;
    }
    RecordFigures({"hangup", point.script.name, ending.empty() && verdict.Holds() ? "held" : "BROKEN",
                   result.endText, std::to_string(verdict.problems.size() + ending.size())});
  }
  // The title point hung up while the title was still on its way.
  for (size_t i = 0; i < points.size(); ++i) {
    if (points[i].script.plan.titleBytes == kLargeTitle) {
      EXPECT_EQ(results[i].received.find(kContinueQuestion), std::string::npos) << points[i].script.name;
      EXPECT_LT(results[i].received.size(), kLargeTitle) << points[i].script.name;
    }
  }
}

}  // namespace
