// Checks over the door program's runs.
#include "script_checks.h"

#include "expected_upgrade.h"

namespace reliability {

// Both days start out the same, so the second is usable even before NoteLastDay moves it to the
// day the batch ended.
RunDays TodayAsFirstDay() {
  RunDays days{};
  LocalToday(days.year[0], days.month[0], days.day[0]);
  days.year[1] = days.year[0];
  days.month[1] = days.month[0];
  days.day[1] = days.day[0];
  return days;
}

void NoteLastDay(RunDays& days) { LocalToday(days.year[1], days.month[1], days.day[1]); }

Verdict CheckScriptFiles(const ScriptResult& result, const RunDays& days, const std::string& typedId) {
  Baseline baseline;
  baseline.before = result.before;
  // Gives two acceptable user files for each level, one per day. A batch that starts on 31
  // December and ends on 1 January may have upgraded the caller on either date; within a single
  // day the two are equal.
  for (int i = 0; i < 2; ++i) {
    baseline.usersAfter10.push_back(
        ExpectedUsers(result.before.users, TestBbs::Level(kLevel10), days.year[i], days.month[i], days.day[i]));
    baseline.usersAfter25.push_back(
        ExpectedUsers(result.before.users, TestBbs::Level(kLevel25), days.year[i], days.month[i], days.day[i]));
  }
  return CheckFiles(baseline, result.after, typedId);
}

std::string ProblemText(const std::vector<std::string>& ending, const Verdict& verdict) {
  std::string text;
  for (const std::string& problem : ending) text += "  - " + problem + "\n";
  return text + verdict.Text();
}

}  // namespace reliability
