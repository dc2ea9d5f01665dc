// A lock held by another open file description is waited for within the
// bound of the setting DOOR_LOCK_WAIT, and at once given up with error 33
// when the bound is over or a stop signal has come; a holder who lets go
// within the bound hands the range over.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "file_test_directory.h"
#include "tests/support/held_lock.h"
#include "tests/support/queued_locks.h"
#include "platform/dos_files.h"
#include "platform/lock_wait.h"
#include "platform/standins/stop_signals_for_tests.h"
#include "platform/stop_signals.h"

using namespace platform;

namespace {

class LockWait : public FileTestDirectory {
 protected:
  void SetUp() override {
    FileTestDirectory::SetUp();
    InstallStopSignals();
    ClearStopSignal();
    MakeFile("users.dat", std::string(100, 'u'));
    ASSERT_EQ(Files().Open("T:\\USERS.DAT", kOpenReadWrite, handle_), kDosOk);
  }
  void TearDown() override {
    ClearStopSignal();
    FileTestDirectory::TearDown();
  }

  SavedSetting savedBound_{"DOOR_LOCK_WAIT"};
  DosHandle handle_ = -1;
};

long long MillisecondsOf(std::chrono::steady_clock::duration span) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

}  // namespace

TEST(LockWaitSetting, WholeSecondsFromZeroTo3600) {
  SavedSetting saved("DOOR_LOCK_WAIT");
  const struct {
    const char* value;  // nullptr: not set
    int milliseconds;
    bool problem;
  } cases[] = {
      {nullptr, 30000, false}, {"0", 0, false},          {"5", 5000, false},     {"0005", 5000, false},
      {"3600", 3600000, false}, {"3601", 30000, true},   {"99999999999", 30000, true},
      {"", 30000, true},       {"-1", 30000, true},      {"1.5", 30000, true},   {"10s", 30000, true},
      {" 10", 30000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(not set)");
    if (c.value != nullptr) {
      setenv("DOOR_LOCK_WAIT", c.value, 1);
    } else {
      unsetenv("DOOR_LOCK_WAIT");
    }
    EXPECT_EQ(LockWaitMilliseconds(), c.milliseconds);
    const std::string problem = LockWaitSettingProblem();
    EXPECT_EQ(!problem.empty(), c.problem) << problem;
    if (c.problem) {
      EXPECT_NE(problem.find(std::string("DOOR_LOCK_WAIT=") + c.value), std::string::npos) << problem;
    }
  }
}

TEST_F(LockWait, AHeldRangeIsGivenUpWithError33AtTheBound) {
  doortest::HeldLock holder(Host("users.dat"), 0, 10);
  ASSERT_TRUE(holder.Held());
  for (const char* bound : {"0", "1"}) {
    SCOPED_TRACE(bound);
    setenv("DOOR_LOCK_WAIT", bound, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Files().LockRange(handle_, 5, 10), kDosLockViolation);
    EXPECT_GE(MillisecondsOf(std::chrono::steady_clock::now() - start), 1000LL * std::stoi(bound));
  }
  // A range beside the held one is free all along.
  EXPECT_EQ(Files().LockRange(handle_, 10, 10), kDosOk);
}

TEST_F(LockWait, AStopSignalEndsTheWaitAtOnce) {
  doortest::HeldLock holder(Host("users.dat"), 0, 100);
  ASSERT_TRUE(holder.Held());
  // With an hour's bound, only the signal can end the wait before the
  // test's alarm.
  setenv("DOOR_LOCK_WAIT", "3600", 1);
  alarm(60);
  raise(SIGTERM);
  EXPECT_EQ(Files().LockRange(handle_, 0, 100), kDosLockViolation);
  alarm(0);
  // The signal does not stop a lock that is free.
  holder.LetGo();
  EXPECT_EQ(Files().LockRange(handle_, 0, 100), kDosOk);
}

// The wait is a request that the kernel queues on the lock, so the release
// itself hands the range over; and a wait given up leaves neither a request
// nor a held range nor a thread behind.
namespace {

constexpr int kSettleBoundMs = 10000;

// True when a separate open of the file could take the range now; asks
// without waiting and lets go at once.
bool OthersCanTake(const std::string& path, off_t start, off_t length) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  const bool free = fcntl(fd, F_OFD_SETLK, &range) == 0;
  close(fd);
  return free;
}

// Waits until the kernel holds `count` blocked requests for locks on the
// file; false when it does not within the bound.
bool WaitForBlockedRequests(const std::string& path, int count) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleBoundMs);
  while (doortest::BlockedLockRequests(path) != count) {
    if (std::chrono::steady_clock::now() > bound) return false;
    usleep(1000);
  }
  return true;
}

// The threads of this process.
int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Waits until this process has `count` threads: a thread that was joined
// leaves the kernel's list a moment later.
bool WaitForThreadCount(int count) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleBoundMs);
  while (ThreadCount() != count) {
    if (std::chrono::steady_clock::now() > bound) return false;
    usleep(1000);
  }
  return true;
}

// Sends SIGTERM to the whole process, as a BBS stops a door, from a thread
// that keeps it blocked itself, so that another thread has to take it.
void StopTheProcess() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  kill(getpid(), SIGTERM);
}

}  // namespace

TEST_F(LockWait, ARangeLetGoWithinTheBoundIsTaken) {
  setenv("DOOR_LOCK_WAIT", "60", 1);
  const std::string path = Host("users.dat");
  // The holder is a child process that lets go only once the kernel shows
  // the parent's request waiting on the lock, however late the parent comes
  // to it, and says through a pipe whether it saw it: a range that was free
  // before the parent asked would prove nothing of the wait.
  int ready[2];
  int seen[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(seen), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    doortest::HeldLock holder(path, 0, 100);
    char byte = holder.Held() ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    byte = WaitForBlockedRequests(path, 1) ? 'y' : 'n';
    if (write(seen[1], &byte, 1) != 1) _exit(3);
    holder.LetGo();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  alarm(60);
  EXPECT_EQ(Files().LockRange(handle_, 0, 100), kDosOk);
  alarm(0);
  ASSERT_EQ(read(seen[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y') << "the holder let go without the door's request waiting on the lock";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(OthersCanTake(path, 0, 100)) << "the door does not hold the range it was handed";
  for (int fd : {ready[0], ready[1], seen[0], seen[1]}) close(fd);
}

TEST_F(LockWait, TheWaitIsQueuedInTheKernelAndServedAheadOfALaterWaiter) {
  setenv("DOOR_LOCK_WAIT", "3600", 1);
  alarm(60);
  const std::string path = Host("users.dat");
  doortest::HeldLock holder(path, 0, 100);
  ASSERT_TRUE(holder.Held());
  // Once the door's request waits in the kernel, a second one queues behind
  // it (the kernel puts a request that conflicts with a waiting one behind
  // that one), and then the holder lets go. The second waiter keeps the
  // range for a while if it gets it: a door that only tried the range now
  // and then would find it taken and be served after it.
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  std::atomic<bool> doorQueued{false};
  std::atomic<bool> laterQueued{false};
  std::atomic<bool> laterServed{false};
  std::thread later;
  std::thread releaser([&] {
    doorQueued = WaitForBlockedRequests(path, 1);
    later = std::thread([&] {
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_len = 100;
      if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &range) != 0) return;
      laterServed = true;
      pollfd letGo{release[0], POLLIN, 0};
      poll(&letGo, 1, 2000);
      close(fd);
    });
    laterQueued = WaitForBlockedRequests(path, 2);
    holder.LetGo();
  });
  EXPECT_EQ(Files().LockRange(handle_, 0, 100), kDosOk);
  releaser.join();
  EXPECT_TRUE(doorQueued) << "the door's wait was never a request queued on the lock";
  EXPECT_TRUE(laterQueued);
  EXPECT_FALSE(laterServed) << "a waiter that came later had the range first";
  ASSERT_EQ(write(release[1], "x", 1), 1);
  EXPECT_EQ(Files().UnlockRange(handle_, 0, 100), kDosOk);
  later.join();
  EXPECT_TRUE(laterServed) << "the range went on to the next waiter";
  alarm(0);
  for (int fd : release) close(fd);
}

TEST_F(LockWait, AStopSignalDuringTheWaitLeavesNothingBehind) {
  setenv("DOOR_LOCK_WAIT", "3600", 1);
  alarm(60);
  const std::string path = Host("users.dat");
  doortest::HeldLock holder(path, 0, 100);
  ASSERT_TRUE(holder.Held());
  const int threads = ThreadCount();
  std::atomic<bool> queued{false};
  std::thread stopper([&] {
    queued = WaitForBlockedRequests(path, 1);
    StopTheProcess();
  });
  EXPECT_EQ(Files().LockRange(handle_, 0, 100), kDosLockViolation);
  stopper.join();
  alarm(0);
  EXPECT_TRUE(queued) << "the wait was never a request queued on the lock";
  EXPECT_TRUE(StopSignalReceived());
  EXPECT_TRUE(WaitForBlockedRequests(path, 0)) << "a request was left waiting";
  EXPECT_TRUE(WaitForThreadCount(threads)) << ThreadCount() << " threads, " << threads << " before the wait";
  // Once the holder lets go, the range is free: the given-up wait took none of it.
  holder.LetGo();
  EXPECT_TRUE(OthersCanTake(path, 0, 100));
}

TEST_F(LockWait, AGiveUpThatMeetsTheReleaseHoldsTheRangeOnlyWhenItSaysSo) {
  // The holder lets go and the stop signal comes at nearly the same moment,
  // in both orders and at many distances: the wait may take the range or
  // give it up, but error 33 always means that it holds none of it.
  setenv("DOOR_LOCK_WAIT", "3600", 1);
  alarm(120);
  const std::string path = Host("users.dat");
  int taken = 0;
  int givenUp = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    ClearStopSignal();
    doortest::HeldLock holder(path, 0, 100);
    ASSERT_TRUE(holder.Held());
    // From 100 us signal first to 98 us release first, 2 us apart.
    const int apartUs = 2 * (round - 50);
    std::atomic<bool> queued{false};
    std::thread ender([&] {
      queued = WaitForBlockedRequests(path, 1);
      if (apartUs >= 0) holder.LetGo();
      const auto then = std::chrono::steady_clock::now() + std::chrono::microseconds(apartUs < 0 ? -apartUs : apartUs);
      if (apartUs < 0) StopTheProcess();
      while (std::chrono::steady_clock::now() < then) {
      }
      if (apartUs >= 0) StopTheProcess();
      if (apartUs < 0) holder.LetGo();
    });
    const uint16_t result = Files().LockRange(handle_, 0, 100);
    ender.join();
    holder.LetGo();
    ASSERT_TRUE(queued) << "the wait was never a request queued on the lock";
    ASSERT_TRUE(WaitForBlockedRequests(path, 0)) << "a request was left waiting";
    if (result == kDosOk) {
      ++taken;
      EXPECT_FALSE(OthersCanTake(path, 0, 100));
      ASSERT_EQ(Files().UnlockRange(handle_, 0, 100), kDosOk);
    } else {
      ++givenUp;
      EXPECT_EQ(result, kDosLockViolation);
      EXPECT_TRUE(OthersCanTake(path, 0, 100)) << "error 33 with the range held";
    }
  }
  alarm(0);
  // Which way each round went is the scheduler's; both are recorded.
  RecordProperty("taken", taken);
  RecordProperty("given_up", givenUp);
}
