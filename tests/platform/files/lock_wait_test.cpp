// A lock held by another open file description is waited for within the
// bound of the setting DOOR_LOCK_WAIT, and at once given up with error 33
// when the bound is over or a stop signal has come; a holder who lets go
// within the bound hands the range over.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "file_test_directory.h"
#include "tests/support/held_lock.h"
#include "platform/dos_files.h"
#include "platform/lock_wait.h"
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

TEST_F(LockWait, ARangeLetGoWithinTheBoundIsTaken) {
  setenv("DOOR_LOCK_WAIT", "60", 1);
  // The holder is a child that lets go when the parent has asked it to,
  // through a pipe; the parent asks and then waits for the range.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    doortest::HeldLock holder(Host("users.dat"), 0, 100);
    char byte = holder.Held() ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    if (read(release[0], &byte, 1) != 1) _exit(3);
    usleep(300 * 1000);  // lets go while the parent is waiting
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  ASSERT_EQ(write(release[1], "x", 1), 1);
  alarm(60);
  EXPECT_EQ(Files().LockRange(handle_, 0, 100), kDosOk);
  alarm(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}
