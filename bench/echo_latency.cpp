// The time from a caller's key to its echo: the built door at its ID prompt
// beside a plain C echo, in the same harness.
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"

namespace {

constexpr const char* kTitle = "Key to echo at the ID prompt";
constexpr const char* kMethod =
    "The built door runs for a remote caller on a socket pair, no sysop's screen, on a demo BBS made by "
    "make_demo_bbs; the caller answers Enter to the question before the ID prompt and waits for the prompt. "
    "Then it types a digit, times from its write to the echoed digit's arrival, and rubs the digit out with a "
    "backspace whose echo it waits for unmeasured, so that the 7-place field never fills: 400 keys per run "
    "after 10 unmeasured ones, 5 runs, each a fresh process. Baseline: bench/baseline/line_echo, a C program "
    "blocked in read() that writes each key back (a backspace as the same three bytes the door sends), "
    "started and typed at the same way; door and baseline runs alternate. Each run gives the median and the "
    "99th percentile of its keys; the figures are the min and the median of those over the runs.";
constexpr const char* kGoals = "the door's median and 99th percentile within 1.2 times the C echo's.";

constexpr int kRuns = 5;
constexpr int kKeys = 400;
constexpr int kWarmUpKeys = 10;

// One digit out and its echo back, then a backspace and its echo; gives
// the digit's round trip in µs, or a negative value when an echo did not come.
double KeyToEcho(bench::Caller& caller, char digit) {
  caller.received.clear();
  const bench::Clock::time_point sent = bench::Clock::now();
  if (!bench::Send(caller.fd, std::string(1, digit)) ||
      !bench::ReadUntil(caller.fd, std::string(1, digit), caller.received)) {
    return -1;
  }
  const double us = bench::Milliseconds(bench::Clock::now() - sent) * 1000;
  caller.received.clear();
  if (!bench::Send(caller.fd, "\b") || !bench::ReadUntil(caller.fd, "\b \b", caller.received)) return -1;
  return us;
}

// One run: the keys' median and 99th percentile in µs; false on a failure.
bool Run(bench::Caller caller, bool door, double& median, double& p99) {
  bool ok = caller.pid > 0;
  if (door) {
    ok = ok && bench::ReadUntil(caller.fd, bench::kContinueQuestion, caller.received) &&
         bench::Send(caller.fd, "\r") && bench::ReadUntil(caller.fd, bench::kIdPrompt, caller.received);
  }
  std::vector<double> keys;
  for (int i = 0; ok && i < kWarmUpKeys + kKeys; ++i) {
    const double us = KeyToEcho(caller, static_cast<char>('0' + i % 10));
    ok = us >= 0;
    if (i >= kWarmUpKeys) keys.push_back(us);
  }
  const bool ended = bench::HangUp(caller) >= 0;
  median = bench::Median(keys);
  p99 = bench::Percentile(keys, 0.99);
  return ok && ended;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Describe(kTitle, kMethod, kGoals);
  bench::WorkFolder work("morven-echo");
  bench::DemoBbs bbs;
  if (!bench::MakeDemoBbsIn(work, bbs, "echo_latency")) return 1;
  const std::vector<std::string> echo = {bench::BaselineProgram("line_echo")};
  std::vector<double> doorMedians, doorP99s, echoMedians, echoP99s;
  for (int run = 0; run < kRuns; ++run) {
    double median = 0, p99 = 0;
    if (!Run(bench::Connect([&](int link) { return bench::StartDoor(link, bbs); }), true, median, p99)) {
      std::fprintf(stderr, "echo_latency: the door did not echo every key\n");
      return 1;
    }
    doorMedians.push_back(median);
    doorP99s.push_back(p99);
    if (!Run(bench::Connect([&](int link) { return bench::StartOnLink(link, "", echo, ""); }), false, median, p99)) {
      std::fprintf(stderr, "echo_latency: the C echo did not echo every key\n");
      return 1;
    }
    echoMedians.push_back(median);
    echoP99s.push_back(p99);
  }
  bench::Publish(bench::Figure::Of("median", "Door, key to echo, median of a run", "µs", doorMedians)
                     .Beside("C echo, the same", echoMedians)
                     .Aim(bench::Goal::RatioAtMost, 1.2, "within 1.2 times"));
  bench::Publish(bench::Figure::Of("p99", "Door, key to echo, 99th percentile of a run", "µs", doorP99s)
                     .Beside("C echo, the same", echoP99s)
                     .Aim(bench::Goal::RatioAtMost, 1.2, "within 1.2 times"));
  return bench::RunPublished(argc, argv);
}
