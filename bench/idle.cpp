// The built door waiting at its ID prompt while nobody types: its processor
// time and its wake-ups, beside a C program blocked in read(), and the key
// that ends the wait.
#include <dirent.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"

namespace {

constexpr const char* kTitle = "Idle at the ID prompt";
constexpr const char* kMethod =
    "Five copies of the built door run at once, each for a remote caller on a socket pair with no sysop's "
    "screen on a demo BBS made by make_demo_bbs, each brought to its ID prompt (Enter to the question before "
    "it); beside them, five copies of bench/baseline/line_echo, a C program blocked in read(), on socket "
    "pairs of their own. Then nobody types for 30 s, long enough that each "
    "process's counters move by whole numbers over many of the door's one-second status turns. For each "
    "process, summed over its threads, at the start and at the end of that span: the processor time it ran "
    "(/proc/PID/task/TID/schedstat, in ns; utime and stime of /proc/PID/task/TID/stat where schedstat is "
    "missing) and its voluntary context switches (voluntary_ctxt_switches of /proc/PID/task/TID/status), "
    "each a wait that ended, so a wake-up. After the span, each caller types a digit and times its echo: the "
    "key that ends a long wait. Each process is one run: min and median over the five.";
constexpr const char* kGoals =
    "at most 2 wake-ups per second and below 0.05 % of one processor while idle; the key after the wait "
    "shown beside the C echo's.";

constexpr int kProcesses = 5;
constexpr int kIdleSeconds = 30;

// A process's processor time in ns and its voluntary context switches.
struct Counters {
  double cpuNs = 0;
  double wakeUps = 0;
  bool read = false;
};

double Field(const std::string& text, const char* name) {
  const size_t at = text.find(name);
  return at == std::string::npos ? NAN : std::atof(text.c_str() + at + std::string(name).size());
}

// The processor time one thread has run, in ns.
double ThreadCpuNs(const std::string& task) {
  const std::string schedstat = bench::ReadFile(task + "/schedstat");
  if (!schedstat.empty()) return std::atof(schedstat.c_str());
  // utime and stime are the 14th and 15th fields; the name before them
  // ends at the last ")", and the state after it is the 3rd.
  const std::string stat = bench::ReadFile(task + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return NAN;
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::atof(field.c_str());
  }
  return ticks * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Counters Read(pid_t pid) {
  Counters c;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) return c;
  c.read = true;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    const double cpu = ThreadCpuNs(task);
    const double switches = Field(bench::ReadFile(task + "/status"), "voluntary_ctxt_switches:");
    if (std::isnan(cpu) || std::isnan(switches)) c.read = false;
    c.cpuNs += cpu;
    c.wakeUps += switches;
  }
  closedir(folder);
  return c;
}

// What one process did over the span.
struct Idle {
  std::vector<double> cpuPercent, wakeUpsPerSecond, keyUs;
};

}  // namespace

int main(int argc, char** argv) {
  bench::Describe(kTitle, kMethod, kGoals);
  bench::WorkFolder work("morven-idle");
  bench::DemoBbs bbs;
  if (!bench::MakeDemoBbsIn(work, bbs, "idle")) return 1;
  // No delivery: every copy reaches the prompt without touching the lists.
  unlink(bbs.Door("ZUNA10.TXT").c_str());
  unlink(bbs.Door("ZUNA25.TXT").c_str());
  const std::vector<std::string> echo = {bench::BaselineProgram("line_echo")};
  std::vector<bench::Caller> doors, echoes;
  bool ok = true;
  for (int i = 0; i < kProcesses; ++i) {
    doors.push_back(bench::Connect([&](int link) { return bench::StartDoor(link, bbs); }));
    echoes.push_back(bench::Connect([&](int link) { return bench::StartOnLink(link, "", echo, ""); }));
  }
  for (bench::Caller& door : doors) {
    ok = ok && door.pid > 0 && bench::ReadUntil(door.fd, bench::kContinueQuestion, door.received) &&
         bench::Send(door.fd, "\r") && bench::ReadUntil(door.fd, bench::kIdPrompt, door.received);
  }
  // A door still drawing its prompt is not idle yet: the prompt's bytes
  // are the last it sends before the wait.
  std::vector<Counters> doorStart, echoStart;
  for (int i = 0; ok && i < kProcesses; ++i) {
    doorStart.push_back(Read(doors[i].pid));
    echoStart.push_back(Read(echoes[i].pid));
  }
  const bench::Clock::time_point start = bench::Clock::now();
  if (ok) std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  Idle door, base;
  for (int i = 0; ok && i < kProcesses; ++i) {
    const Counters d = Read(doors[i].pid), e = Read(echoes[i].pid);
    const double seconds = std::chrono::duration<double>(bench::Clock::now() - start).count();
    ok = d.read && e.read && doorStart[i].read && echoStart[i].read;
    door.cpuPercent.push_back(100 * (d.cpuNs - doorStart[i].cpuNs) / (seconds * 1e9));
    door.wakeUpsPerSecond.push_back((d.wakeUps - doorStart[i].wakeUps) / seconds);
    base.cpuPercent.push_back(100 * (e.cpuNs - echoStart[i].cpuNs) / (seconds * 1e9));
    base.wakeUpsPerSecond.push_back((e.wakeUps - echoStart[i].wakeUps) / seconds);
  }
  // The key that ends the wait, door and echo in turn.
  for (int i = 0; ok && i < kProcesses; ++i) {
    for (bench::Caller* caller : {&doors[i], &echoes[i]}) {
      caller->received.clear();
      const bench::Clock::time_point sent = bench::Clock::now();
      ok = ok && bench::Send(caller->fd, "1") && bench::ReadUntil(caller->fd, "1", caller->received);
      (caller == &doors[i] ? door : base).keyUs.push_back(bench::Milliseconds(bench::Clock::now() - sent) * 1000);
    }
  }
  for (bench::Caller& caller : doors) ok = bench::HangUp(caller) >= 0 && ok;
  for (bench::Caller& caller : echoes) ok = bench::HangUp(caller) >= 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "idle: a door did not reach its prompt, or its counters could not be read\n");
    return 1;
  }
  const char* blocked = "C program blocked in read()";
  bench::Publish(bench::Figure::Of("wake_ups", "Door, wake-ups per second while idle", "/s", door.wakeUpsPerSecond)
                     .Beside(blocked, base.wakeUpsPerSecond)
                     .Aim(bench::Goal::AtMost, 2, "at most 2 per second"));
  bench::Publish(bench::Figure::Of("cpu", "Door, processor time while idle", "%", door.cpuPercent)
                     .Beside(blocked, base.cpuPercent)
                     .Aim(bench::Goal::Below, 0.05, "below 0.05 %"));
  bench::Publish(bench::Figure::Of("key_after_idle", "Door, key to echo after the idle span", "µs", door.keyUs)
                     .Beside("C echo, the same", base.keyUs));
  return bench::RunPublished(argc, argv);
}
