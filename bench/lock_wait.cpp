// The processor time of a door that waits for a lock another node holds.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_child.h"
#include "bench/report.h"
#include "platform/dos_files.h"
#include "platform/fossil.h"
#include "platform/stop_signals.h"

namespace {

constexpr const char* kTitle = "Waiting for a lock another node holds";
constexpr const char* kMethod =
    "The program starts itself again as a child process (--lock-child) whose standard input and output are "
    "one end of a socket pair, the caller's link, opened through the FOSSIL driver. The parent holds a byte "
    "range of USERS.DAT with its own open of it; the child asks the door's file service for the same range "
    "with a bound of 3 seconds (DOOR_LOCK_WAIT) and so waits the whole bound, trying the range every 50 ms "
    "and sleeping between tries, then gives up with error 33. The parent keeps the link silent and takes the "
    "child's processor time from wait4(), against the wall time from fork to the child's end; 5 runs. The "
    "child is this program calling the door's file service, not the door binary: the door waits for a lock "
    "only while another node holds one at the instant it asks, which a run of the whole door cannot be "
    "brought to on cue.";
constexpr const char* kGoals = "the waiting process's processor time below 1 % of the wall time.";

constexpr const char* kChildArgument = "--lock-child";
constexpr const char* kBoundSeconds = "3";
constexpr int kRuns = 5;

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
  // Each step that fails has its own exit code, 2 to 5, so a child run by hand tells where it
  // stopped. Run() only tells zero from nonzero.
  if (Fossil(0x04) != platform::kFossilSignature) return 2;
  platform::DosHandle handle = -1;
  if (platform::Files().Open(path, platform::kOpenReadWrite, handle) != 0) return 3;
  // The range, 100 bytes from offset 0, is the one Run() locks in the parent. Any result but the
  // lock violation, a granted lock included, ends in code 4, so a child that never had to wait is
  // not counted.
  if (platform::Files().LockRange(handle, 0, 100) != platform::kDosLockViolation) return 4;
  if (!(Fossil(0x03) & 0x0080)) return 5;
  Fossil(0x05);
  return 0;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// One run: the waiting child's processor time in % of its wall time, or a
// negative value on a failure.
double Run(const std::string& folder) {
  const std::string path = folder + "/USERS.DAT";
  // O_CLOEXEC keeps this descriptor out of the program the child executes, so the parent alone
  // decides when the lock ends.
  const int holder = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 100;
  // An open-file-description lock belongs to this open of the file, so the child's separate open
  // conflicts with it. It is taken before the child starts, so the child cannot find the range
  // free.
  if (holder < 0 || fcntl(holder, F_OFD_SETLK, &range) != 0) return -1;
  const bench::Clock::time_point start = bench::Clock::now();
  // The child is this same executable, and main() sees the argument and the path as argv[1] and
  // argv[2].
  bench::Caller caller = bench::Connect([&](int link) {
    return bench::StartOnLink(link, "", {"/proc/self/exe", kChildArgument, path}, "",
                              {{"DOOR_LOCK_WAIT", kBoundSeconds}});
  });
  rusage usage{};
  const int code = caller.pid > 0 ? bench::WaitForChild(caller.pid, bench::kBoundMs, &usage) : -1;
  // The wall time is taken before the hang-up and the cleanup, so neither dilutes the percentage.
  const double wall = bench::Milliseconds(bench::Clock::now() - start) / 1000;
  bench::HangUp(caller);
  // Closing the descriptor releases the lock, so it must come after the wait for the child; an
  // earlier close would let the child get the range.
  close(holder);
  unlink(path.c_str());
  if (code != 0) return -1;
  // User and system time are added: 0.006 s of processor time over 3 s of wall time gives 0.2 %.
  return 100.0 * (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  // The child branch comes before any benchmark set-up, so the child does the lock wait and
  // nothing else.
  if (argc > 2 && std::strcmp(argv[1], kChildArgument) == 0) return RunLockChild(argv[2]);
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
  return bench::RunPublished(argc, argv);
}
