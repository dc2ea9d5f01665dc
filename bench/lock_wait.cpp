// A door that waits for a lock another node holds: the processor time it
// takes while it waits, and how soon it holds the lock once the holder lets go.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"
#include "platform/dos_files.h"
#include "platform/fossil.h"
#include "platform/stop_signals.h"

namespace {

constexpr const char* kTitle = "Waiting for a lock another node holds";
constexpr const char* kMethod =
    "The program starts itself again as a child process whose standard input and output are one end of a "
    "socket pair, the caller's link, opened through the FOSSIL driver. The parent holds a byte range of "
    "USERS.DAT with its own open of it; the child asks the door's file service for the same range. Processor "
    "time (--lock-child): the bound is 3 seconds (DOOR_LOCK_WAIT), so the child waits the whole bound, then "
    "gives up with error 33; the parent keeps the link silent and takes the child's processor time from "
    "wait4(), against the wall time from fork to the child's end; 5 runs. Hand-over (--take-child): the "
    "bound is 60 seconds; 300 ms plus 5 ms times the run's number (0 to 9) after the child started, when it "
    "is deep in its wait and at a different moment of any periodic timer in each run, the parent lets go of "
    "the range, and the child, once the file service has given it the range, writes one byte to its link "
    "with a plain write(); the figure is the time from the parent's close() of its open to that byte's "
    "arrival. Baseline (--plain-child): a child of the same program that waits in a plain blocking "
    "fcntl(F_OFD_SETLKW) instead, timed the same way. 10 runs of each, alternating. The child is this "
    "program calling the door's file service, not the door binary: the door waits for a lock only while "
    "another node holds one at the instant it asks, which a run of the whole door cannot be brought to on "
    "cue.";
constexpr const char* kGoals =
    "the waiting process's processor time below 1 % of the wall time; the range in the waiting door's hands "
    "at most 2 ms after the holder lets go of it (a wait that tried the range every 50 ms would take 25 ms "
    "on average), shown beside a plain blocking fcntl.";

constexpr const char* kChildArgument = "--lock-child";
constexpr const char* kTakeArgument = "--take-child";
constexpr const char* kPlainArgument = "--plain-child";
constexpr const char* kBoundSeconds = "3";
constexpr int kRuns = 5;
constexpr int kHandOverRuns = 10;
constexpr int kHandOverPauseMs = 300;
constexpr int kHandOverStepMs = 5;
constexpr off_t kRangeLength = 100;

// One FOSSIL call on COM1; returns AX.
uint16_t Fossil(uint8_t function) {
  // The function number goes into AH, the high byte of AX, with AL left at zero: function 0x04
  // becomes AX 0x0400. The driver's answer is read back from the same register.
  platform::FossilRegisters registers;
  registers.ax = static_cast<uint16_t>(function << 8);
  platform::FossilInterrupt(registers);
  return registers.ax;
}

// The child: one lock wait that runs to its bound. Exits 0 when the wait
// gave up with error 33 and the link stayed up.
int RunLockChild(const char* path) {
  platform::InstallStopSignals();
  if (Fossil(0x04) != platform::kFossilSignature) return 2;
  platform::DosHandle handle = -1;
  if (platform::Files().Open(path, platform::kOpenReadWrite, handle) != 0) return 3;
  if (platform::Files().LockRange(handle, 0, kRangeLength) != platform::kDosLockViolation) return 4;
  if (!(Fossil(0x03) & 0x0080)) return 5;
  Fossil(0x05);
  return 0;
}

// The child of a hand-over: waits for the range through the door's file
// service and tells the link at once when it holds it.
int RunTakeChild(const char* path) {
  platform::InstallStopSignals();
  if (Fossil(0x04) != platform::kFossilSignature) return 2;
  platform::DosHandle handle = -1;
  if (platform::Files().Open(path, platform::kOpenReadWrite, handle) != 0) return 3;
  if (platform::Files().LockRange(handle, 0, kRangeLength) != platform::kDosOk) return 4;
  if (write(1, "L", 1) != 1) return 5;
  Fossil(0x05);
  return 0;
}

// The baseline's child: the same wait in one blocking fcntl.
int RunPlainChild(const char* path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = kRangeLength;
  if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &range) != 0) return 3;
  if (write(1, "L", 1) != 1) return 5;
  return 0;
}

// An open of the file that holds the range; -1 when it cannot.
int HoldRange(const std::string& path) {
  const int holder = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = kRangeLength;
  if (holder >= 0 && fcntl(holder, F_OFD_SETLK, &range) == 0) return holder;
  if (holder >= 0) close(holder);
  return -1;
}

// One hand-over to the child that `argument` names: ms from the holder's
// close to the child's byte on its link, or a negative value on a failure.
double HandOver(const std::string& folder, const char* argument, int run) {
  const std::string path = folder + "/USERS.DAT";
  const int holder = HoldRange(path);
  if (holder < 0) return -1;
  bench::Caller caller = bench::Connect([&](int link) {
    return bench::StartOnLink(link, "", {"/proc/self/exe", argument, path}, "", {{"DOOR_LOCK_WAIT", "60"}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverPauseMs + kHandOverStepMs * run));
  std::string received;
  const bench::Clock::time_point letGo = bench::Clock::now();
  close(holder);
  const bool told = caller.pid > 0 && bench::ReadUntil(caller.fd, "L", received);
  const double ms = bench::Milliseconds(bench::Clock::now() - letGo);
  const int code = bench::HangUp(caller);
  unlink(path.c_str());
  return told && code == 0 ? ms : -1;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// One run: the waiting child's processor time in % of its wall time, or a
// negative value on a failure.
double Run(const std::string& folder) {
  const std::string path = folder + "/USERS.DAT";
  const int holder = HoldRange(path);
  if (holder < 0) return -1;
  const bench::Clock::time_point start = bench::Clock::now();
  bench::Caller caller = bench::Connect([&](int link) {
    return bench::StartOnLink(link, "", {"/proc/self/exe", kChildArgument, path}, "",
                              {{"DOOR_LOCK_WAIT", kBoundSeconds}});
  });
  rusage usage{};
  const int code = caller.pid > 0 ? bench::WaitForChild(caller.pid, bench::kBoundMs, &usage) : -1;
  const double wall = bench::Milliseconds(bench::Clock::now() - start) / 1000;
  bench::HangUp(caller);
  close(holder);
  unlink(path.c_str());
  if (code != 0) return -1;
  return 100.0 * (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], kChildArgument) == 0) return RunLockChild(argv[2]);
  if (argc > 2 && std::strcmp(argv[1], kTakeArgument) == 0) return RunTakeChild(argv[2]);
  if (argc > 2 && std::strcmp(argv[1], kPlainArgument) == 0) return RunPlainChild(argv[2]);
  bench::Describe(kTitle, kMethod, kGoals);
  bench::WorkFolder work("morven-lock");
  if (!work.Made()) return 1;
  bench::Figure f = bench::Figure::Of("held_lock_wait", "Processor time of a lock wait to its bound", "%")
                        .Aim(bench::Goal::Below, 1, "below 1 %");
  for (int run = 0; run < kRuns; ++run) {
    const double percent = Run(work.Path());
    if (percent < 0) {
      std::fprintf(stderr, "lock_wait: the waiting child failed\n");
      return 1;
    }
    f.samples.push_back(percent);
  }
  bench::Publish(f);
  std::vector<double> door, plain;
  for (int run = 0; run < kHandOverRuns; ++run) {
    const double d = HandOver(work.Path(), kTakeArgument, run);
    const double p = HandOver(work.Path(), kPlainArgument, run);
    if (d < 0 || p < 0) {
      std::fprintf(stderr, "lock_wait: a hand-over failed\n");
      return 1;
    }
    door.push_back(d);
    plain.push_back(p);
  }
  bench::Publish(bench::Figure::Of("hand_over", "From the holder's release to the waiter holding the range", "ms", door)
                     .Beside("a plain blocking fcntl", plain)
                     .Aim(bench::Goal::AtMost, 2, "at most 2 ms"));
  return bench::RunPublished(argc, argv);
}
