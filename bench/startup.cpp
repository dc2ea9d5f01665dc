// The door's start-up: from fork and exec of the built door to the title
// screen's last byte at the caller, less the link's designed pause, beside
// a minimal program that does the least the same start must do.
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"

namespace {

constexpr const char* kTitle = "Start-up to the title screen";
constexpr const char* kMethod =
    "The built door is started as a Linux BBS starts a native door, on a demo BBS made by make_demo_bbs: "
    "current directory the door's, the remote caller on a socket pair as standard input and output, "
    "DOS_DRIVE_C set, no sysop's screen (DOOR_CONSOLE=none), the DOOR.SYS path as its argument. A round runs "
    "from just before fork to the moment the last bytes of TITLE.ANS reach the caller, who then hangs up "
    "(unmeasured). For a remote caller the link start waits 1000 ms after the FOSSIL driver is set up, on "
    "purpose, so that the caller's modem and terminal settle; that pause is subtracted from every round. "
    "Baseline: bench/baseline/start_baseline, a small program that opens and reads the files the door reads "
    "before its title (strace of the door: DOOR.SYS, MORVEN.DAT, RENEGADE.DAT, TITLE.ANS) and copies "
    "TITLE.ANS to the caller, timed the same way by the same reader. The baseline makes the same 1000 ms "
    "pause after reading the drop file, as the door does, so that both pay the same wake-up from the sleep, "
    "and 1000 ms is subtracted from both; the baseline without the pause is shown too. Door and baseline "
    "rounds alternate.";
constexpr const char* kGoals = "the door's own start-up within 2 times the baseline.";

constexpr int kRounds = 10;
// The pause the link start makes for a remote caller, by design.
constexpr double kLinkPauseMs = 1000;

// One round: from fork to the title's tail at the caller, in ms; negative
// when the title did not come.
template <typename Start>
double Round(Start start, const std::string& tail) {
  // The clock starts before Connect(), which starts the process, so the cost of creating it is
  // part of the figure.
  const bench::Clock::time_point begin = bench::Clock::now();
  bench::Caller caller = bench::Connect(start);
  // The title counts as arrived once its tail has been read; a start that gave no process skips
  // the read.
  const bool arrived = caller.pid > 0 && bench::ReadUntil(caller.fd, tail, caller.received);
  // The time is taken before the hang-up, so the program's ending is not measured.
  const double ms = bench::Milliseconds(bench::Clock::now() - begin);
  // The hang-up happens whether or not the title came, so a failed round also ends its process
  // before the next one begins. A failed hang-up makes the round negative too.
  const bool ended = bench::HangUp(caller) >= 0;
  return arrived && ended ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Describe(kTitle, kMethod, kGoals);
  bench::WorkFolder work("morven-start");
  bench::DemoBbs bbs;
  if (!bench::MakeDemoBbsIn(work, bbs, "startup")) return 1;
  const std::string tail = bench::ScreenTail(bbs.Door("TITLE.ANS"));
  const std::string baseline = bench::BaselineProgram("start_baseline");
  // The first element is the program and the rest are its arguments, the two files' paths.
  const std::vector<std::string> unpaused = {baseline, bbs.Door("DOOR.SYS"), bbs.driveC + "/RG/RENEGADE.DAT"};
  std::vector<std::string> paused = unpaused;
  // The paused variant differs only in one more argument, the text "1000", made from the same
  // constant that is subtracted below, so the pause and its correction cannot drift apart.
  paused.push_back(std::to_string(static_cast<int>(kLinkPauseMs)));
  std::vector<double> door, measured, least, leastUnpaused;
  for (int round = 0; round < kRounds; ++round) {
    // The three variants run in turn within each round, so a slow change in the machine's load
    // falls on all of them alike rather than on one.
    const double d = Round([&](int link) { return bench::StartDoor(link, bbs); }, tail);
    const double b = Round(
        [&](int link) { return bench::StartOnLink(link, bbs.doorDirectory, paused, bbs.driveC); }, tail);
    const double u = Round(
        [&](int link) { return bench::StartOnLink(link, bbs.doorDirectory, unpaused, bbs.driveC); }, tail);
    // One failed start ends the program before anything is published, so no figure rests on fewer
    // than ten rounds.
    if (d < 0 || b < 0 || u < 0) {
      std::fprintf(stderr, "startup: the title screen did not reach the caller\n");
      return 1;
    }
    measured.push_back(d);
    // A door round of 1015 ms is kept as 15 ms here and as 1015 ms in `measured`.
    door.push_back(d - kLinkPauseMs);
    least.push_back(b - kLinkPauseMs);
    // This variant makes no pause, so nothing is subtracted.
    leastUnpaused.push_back(u);
  }
  bench::Publish(bench::Figure::Of("door_to_title", "Door, fork to the title's last byte, with the pause", "ms",
                                   measured));
  // The goal is judged without the pause because the pause would hide the difference: 15 ms
  // against 9 ms is a ratio of 1.67, while 1015 against 1009 would be about 1.01.
  bench::Publish(bench::Figure::Of("door_less_pause", "Door, fork to the title's last byte, less the 1000 ms pause",
                                   "ms", door)
                     .Beside("start_baseline with the same pause, fork to the title's last byte, less the pause",
                             least)
                     .Aim(bench::Goal::RatioAtMost, 2, "within 2 times"));
  bench::Publish(bench::Figure::Of("baseline_unpaused", "start_baseline without the pause, fork to the title's last byte",
                                   "ms", leastUnpaused));
  return bench::RunPublished(argc, argv);
}
