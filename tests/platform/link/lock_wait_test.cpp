// A wait for a lock while a caller is on the link: the caller's hang-up
// ends it with error 33, output queued before it keeps leaving, and keys
// the caller types meanwhile are still there for the door afterwards.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "link_fixture.h"
#include "platform/dos_files.h"
#include "tests/support/queued_locks.h"
#include "tests/support/scratch_dir.h"

namespace link_test {
namespace {

// A file of the test whose range another open file description holds.
class LockWaitOnLink : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(directory_.Made());
    path_ = directory_.File("USERS.DAT");
    holder_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder_, 0);
    ASSERT_EQ(write(holder_, "0123456789", 10), 10);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 10;
    ASSERT_EQ(fcntl(holder_, F_OFD_SETLK, &range), 0);
    ASSERT_EQ(platform::Files().Open(path_.c_str(), platform::kOpenReadWrite, handle_), platform::kDosOk);
  }
  void TearDown() override {
    if (handle_ >= 0) platform::Files().Close(handle_);
    if (holder_ >= 0) close(holder_);
    unsetenv("DOOR_LOCK_WAIT");
    LinkTest::TearDown();
  }

  // What the caller has been sent so far, without waiting for more.
  std::string SentSoFar() { return ReadFrom(caller_, 1 << 16, 0); }

  doortest::ScratchDir directory_;
  std::string path_;
  int holder_ = -1;
  platform::DosHandle handle_ = -1;
};

TEST_F(LockWaitOnLink, AHangUpEndsTheWaitAndTheKeysStayReadable) {
  // An hour's bound: only the hang-up can end the wait before the alarm.
  setenv("DOOR_LOCK_WAIT", "3600", 1);
  OpenLink();
  ASSERT_EQ(write(caller_, "ab", 2), 2);
  CallerHangsUp();
  EXPECT_EQ(platform::Files().LockRange(handle_, 0, 10), platform::kDosLockViolation);
  EXPECT_EQ(Fossil(0x03) & kCarrier, 0);
  EXPECT_EQ(Fossil(0x02) & 0xFF, 'a');
  EXPECT_EQ(Fossil(0x02) & 0xFF, 'b');
}

TEST_F(LockWaitOnLink, WhileTheCallerStaysOutputLeavesAndKeysAreKept) {
  setenv("DOOR_LOCK_WAIT", "1", 1);
  OpenLink();
  Transmit("Checking...");
  ASSERT_EQ(write(caller_, "Y\r", 2), 2);
  EXPECT_EQ(platform::Files().LockRange(handle_, 0, 10), platform::kDosLockViolation);
  // Sent during the wait: no call of the driver has been made since.
  EXPECT_EQ(SentSoFar(), "Checking...");
  EXPECT_NE(Fossil(0x03) & kCarrier, 0);
  EXPECT_EQ(Fossil(0x02) & 0xFF, 'Y');
  EXPECT_EQ(Fossil(0x02) & 0xFF, '\r');
}

// Waits until the kernel holds `count` blocked requests for a lock on the
// file (1: the door's wait); false when it does not within the bound.
bool WaitUntilQueued(const std::string& path, int count) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (doortest::BlockedLockRequests(path) != count) {
    if (std::chrono::steady_clock::now() > bound) return false;
    usleep(1000);
  }
  return true;
}

TEST_F(LockWaitOnLink, OutputLeavesAndKeysAreKeptUntilTheHolderLetsGo) {
  // The holder lets go only once the caller has had the whole of the
  // queued output, far more than the socket holds, so all of it left during
  // the wait; the caller typed meanwhile.
  setenv("DOOR_LOCK_WAIT", "3600", 1);
  OpenLink();
  const std::string screen = Pattern(24 * 1024);
  Transmit(screen);
  std::string received;
  std::thread caller([&] {
    if (write(caller_, "Y\r", 2) != 2) return;
    received = ReadFrom(caller_, screen.size(), 10000);
    close(holder_);
    holder_ = -1;
  });
  EXPECT_EQ(platform::Files().LockRange(handle_, 0, 10), platform::kDosOk);
  caller.join();
  EXPECT_TRUE(received == screen) << received.size() << " of " << screen.size() << " bytes arrived";
  EXPECT_NE(Fossil(0x03) & kCarrier, 0);
  EXPECT_EQ(Fossil(0x02) & 0xFF, 'Y');
  EXPECT_EQ(Fossil(0x02) & 0xFF, '\r');
}

TEST_F(LockWaitOnLink, AHangUpDuringTheWaitEndsItAndLeavesNoRequest) {
  setenv("DOOR_LOCK_WAIT", "3600", 1);
  OpenLink();
  std::atomic<bool> queued{false};
  std::thread caller([&] {
    queued = WaitUntilQueued(path_, 1);
    if (write(caller_, "ab", 2) != 2) return;
    close(caller_);
  });
  EXPECT_EQ(platform::Files().LockRange(handle_, 0, 10), platform::kDosLockViolation);
  caller.join();
  caller_ = -1;
  EXPECT_TRUE(queued) << "the wait was never a request queued on the lock";
  // The waiting thread is gone from the lock's queue.
  EXPECT_TRUE(WaitUntilQueued(path_, 0)) << "a request was left waiting";
  EXPECT_EQ(Fossil(0x03) & kCarrier, 0);
  EXPECT_EQ(Fossil(0x02) & 0xFF, 'a');
  EXPECT_EQ(Fossil(0x02) & 0xFF, 'b');
}

}  // namespace
}  // namespace link_test
