// SIGHUP, SIGTERM and SIGINT sent to the door program: while it waits for a
// key, and at random moments of a run on lists of 10^5 IDs, while it merges
// delivered lists, rewrites a list or upgrades the record. A stop signal is
// taken as a lost carrier at the next key wait, so the door ends by itself
// with code 0 within the bound, its closing lines still reach the caller,
// whose link is up, and no file operation is cut in half: the invariants
// hold whenever the signal came.
//
// The random moments come from a fixed seed, so a failure can be made
// again; MORVEN_RELIABILITY_SEED picks another.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <random>

#include "figures.h"
#include "script_checks.h"

namespace {

using namespace reliability;

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT};
constexpr int kLargeList = 100000;
// A whole run on the large lists, from the door's handlers to its end,
// takes about 1.6 s, most of it the link's pauses at start and end; the
// moments are drawn from a little more.
constexpr int kRunSpanMs = 1800;

const char* SignalName(int number) {
  switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: break;
  }
  return "signal";
}

BbsPlan LargeLists() {
  BbsPlan plan;
  plan.active10 = kLargeList;
  plan.active25 = kLargeList;
  plan.delivered10 = kLargeList;
  plan.delivered25 = kLargeList;
  return plan;
}

unsigned Seed() {
  const char* text = std::getenv("MORVEN_RELIABILITY_SEED");
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 20240310u;
}

TEST(StopSignals, AtAKeyWaitEachEndsTheDoorByItself) {
  std::vector<CallerScript> scripts;
  std::vector<int> signals;
  for (int number : kStopSignals) {
    scripts.push_back({std::string(SignalName(number)) + " at the continue question", BbsPlan{},
                       {WaitText(kContinueQuestion), SignalStep(number)}});
    scripts.push_back({std::string(SignalName(number)) + " in the ID field",
                       BbsPlan{},
                       {WaitText(kContinueQuestion), Send("Y"), WaitText(kIdPrompt), Send("10"), Pause(200),
                        SignalStep(number)}});
    signals.insert(signals.end(), {number, number});
  }
  RunDays days = TodayAsFirstDay();
  const std::vector<ScriptResult> results = RunScripts(scripts, 6);
  NoteLastDay(days);
  for (size_t i = 0; i < results.size(); ++i) {
    const ScriptResult& result = results[i];
    SCOPED_TRACE(result.name);
    const std::vector<std::string> ending = EndingProblems(result);
    const Verdict verdict = CheckScriptFiles(result, days, "");
    EXPECT_TRUE(ending.empty() && verdict.Holds()) << ProblemText(ending, verdict);
    EXPECT_FALSE(verdict.granted);
    EXPECT_EQ(verdict.logResult, "");
    // The sysop's screen names the signal, not a lost carrier.
    EXPECT_NE(result.errors.find(std::string("* Stopped by ") + SignalName(signals[i]) + "."), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.errors.find(kLostCarrier), std::string::npos) << result.errors;
    const size_t prompt = result.received.find(kContinueQuestion);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_NE(result.received.find(kClosingLine, prompt), std::string::npos)
        << "the closing lines reach the caller, whose link is still up";
    RecordFigures({"signal", SignalName(signals[i]), result.name.substr(result.name.find(' ') + 1), "-",
                   ending.empty() && verdict.Holds() ? "held" : "BROKEN", "stopped at the key wait",
                   result.openAtSignal.empty() ? "-" : result.openAtSignal, "-"});
  }
}

// Where in a run the random moments are drawn from.
struct MomentFamily {
  const char* name;
  int spanMs;  // moments from 0 to this, counted from the family's start
  // The caller's steps before the pause: the start of the family's span.
  std::vector<Step> (*lead)(const std::string& id);
};

// Anywhere from the door's start to its end, with the caller's keys typed
// ahead.
std::vector<Step> FromTheStart(const std::string& id) { return {WaitHandlers(), Send("Y" + id + "\r")}; }
// From the yes to the continue question, after which the delivered lists
// of 10^5 IDs each are merged.
std::vector<Step> FromTheMerge(const std::string&) { return {WaitText(kContinueQuestion), Send("Y")}; }
// From the Enter after the ID: the last key wait takes it, then come the
// lookup in a list of 2 * 10^5 entries, its rewrite, the log and the
// upgrade.
std::vector<Step> FromTheLookup(const std::string& id) {
  return {WaitText(kContinueQuestion), Send("Y"), WaitText(kIdPrompt), Send(id + "\r")};
}

const MomentFamily kFamilies[] = {
    {"the whole run", kRunSpanMs, FromTheStart},
    {"the merge", 40, FromTheMerge},
    {"the lookup and rewrite", 60, FromTheLookup},
};

TEST(StopSignals, AtRandomMomentsOfARunOnLargeListsNothingIsLost) {
  const unsigned seed = Seed();
  std::mt19937 random(seed);
  // The $25 list is read twice and rewritten, after the $10 list was read.
  const std::string id = ActiveId(ListKind::TwentyFive, kLargeList / 2);

  struct Planned {
    int signal;
    int at;
    const MomentFamily* family;
  };
  std::vector<CallerScript> scripts;
  std::vector<Planned> planned;
  for (const MomentFamily& family : kFamilies) {
    const int perSignal = FullSweep() ? (&family == &kFamilies[0] ? 20 : 10) : 1;
    std::uniform_int_distribution<int> moment(0, family.spanMs);
    for (int round = 0; round < perSignal; ++round) {
      for (int number : kStopSignals) {
        const int at = moment(random);
        std::vector<Step> steps = family.lead(id);
        steps.push_back(Pause(at));
        steps.push_back(SignalStep(number));
        scripts.push_back({std::string(SignalName(number)) + " " + std::to_string(at) + " ms into " + family.name,
                           LargeLists(), steps});
        planned.push_back({number, at, &family});
      }
    }
  }
  RunDays days = TodayAsFirstDay();
  const std::vector<ScriptResult> results = RunScripts(scripts, 6);
  NoteLastDay(days);

  for (size_t i = 0; i < results.size(); ++i) {
    const ScriptResult& result = results[i];
    SCOPED_TRACE(result.name + " (seed " + std::to_string(seed) + ")");
    const std::vector<std::string> ending = EndingProblems(result);
    const Verdict verdict = CheckScriptFiles(result, days, id);
    EXPECT_TRUE(ending.empty() && verdict.Holds()) << ProblemText(ending, verdict);
    EXPECT_NE(result.received.find(kClosingLine), std::string::npos)
        << "the closing lines reach the caller, whose link is still up";
    // Where the signal met the run: at a key wait, which ended it before
    // the lookup, or in the work after the last key wait, which it did not
    // cut short.
    const bool atKeyWait =
        result.errors.find(std::string("* Stopped by ") + SignalName(planned[i].signal) + ".") != std::string::npos;
    EXPECT_NE(atKeyWait, verdict.granted) << "a run stops at a key wait, or it goes on to grant the ID\n"
                                          << "log result '" << verdict.logResult << "', standard error:\n"
                                          << result.errors << "\nlast bytes to the caller:\n"
                                          << result.received.substr(result.received.size() > 400 ? result.received.size() - 400 : 0);
    RecordFigures({"signal", SignalName(planned[i].signal), planned[i].family->name, std::to_string(planned[i].at),
                   ending.empty() && verdict.Holds() ? "held" : "BROKEN",
                   atKeyWait ? "stopped at the next key wait" : "ran on to the grant",
                   result.openAtSignal.empty() ? "-" : result.openAtSignal, std::to_string(seed)});
  }
}

}  // namespace
