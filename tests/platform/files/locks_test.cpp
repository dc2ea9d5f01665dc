// Byte range locks: exclusive locks of the open file description, seen from
// a second open of the same file as another node would see them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "file_test_directory.h"
#include "platform/dos_files.h"

using namespace platform;

namespace {

// True when a second, separate open of the file could take a write lock on
// the range now; asks without waiting and lets go at once.
bool RangeIsFree(const std::string& path, off_t start, off_t length) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return false;
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  const bool free = fcntl(fd, F_OFD_SETLK, &range) == 0;
  close(fd);  // the probe's lock goes with its descriptor
  return free;
}

}  // namespace

using Locks = FileTestDirectory;

TEST_F(Locks, AHeldRangeShutsOutOverlappingLocksOnly) {
  MakeFile("users.dat", std::string(100, 'u'));
  DosHandle handle = -1;
  ASSERT_EQ(Files().Open("T:\\USERS.DAT", kOpenReadWrite | kShareDenyNone, handle), kDosOk);
  ASSERT_TRUE(RangeIsFree(Host("users.dat"), 0, 100));
  ASSERT_EQ(Files().LockRange(handle, 10, 10), kDosOk);
  struct ProbeCase {
    off_t start;
    off_t length;
    bool free;
  };
  const ProbeCase cases[] = {
      {0, 10, true},  {20, 10, true}, {19, 1, false},
      {10, 1, false}, {5, 10, false}, {0, 100, false},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << "+" << c.length);
    EXPECT_EQ(RangeIsFree(Host("users.dat"), c.start, c.length), c.free);
  }
}

TEST_F(Locks, UnlockAndCloseLetTheRangeGo) {
  MakeFile("users.dat", std::string(100, 'u'));
  DosHandle handle = -1;
  ASSERT_EQ(Files().Open("T:\\USERS.DAT", kOpenReadWrite, handle), kDosOk);
  ASSERT_EQ(Files().LockRange(handle, 0, 50), kDosOk);
  ASSERT_EQ(Files().LockRange(handle, 60, 10), kDosOk);
  ASSERT_EQ(Files().UnlockRange(handle, 0, 50), kDosOk);
  EXPECT_TRUE(RangeIsFree(Host("users.dat"), 0, 50));
  EXPECT_FALSE(RangeIsFree(Host("users.dat"), 60, 10));
  ASSERT_EQ(Files().Close(handle), kDosOk);
  EXPECT_TRUE(RangeIsFree(Host("users.dat"), 60, 10));
}

TEST_F(Locks, LockNeedsWriteAccessAndAnEmptyRangeTakesNothing) {
  MakeFile("users.dat", std::string(100, 'u'));
  DosHandle reader = -1;
  DosHandle writer = -1;
  ASSERT_EQ(Files().Open("T:\\USERS.DAT", kOpenRead, reader), kDosOk);
  ASSERT_EQ(Files().Open("T:\\USERS.DAT", kOpenWrite, writer), kDosOk);
  EXPECT_EQ(Files().LockRange(reader, 0, 10), kDosAccessDenied);
  EXPECT_EQ(Files().LockRange(writer, 0, 10), kDosOk);
  EXPECT_FALSE(RangeIsFree(Host("users.dat"), 0, 10));
  EXPECT_EQ(Files().LockRange(writer, 50, 0), kDosOk);
  EXPECT_TRUE(RangeIsFree(Host("users.dat"), 10, 1000));
}

TEST_F(Locks, ASecondHandleGetsTheRangeOnceTheFirstLetsGo) {
  MakeFile("users.dat", std::string(100, 'u'));
  DosHandle first = -1;
  ASSERT_EQ(Files().Open("T:\\USERS.DAT", kOpenReadWrite, first), kDosOk);
  ASSERT_EQ(Files().LockRange(first, 0, 100), kDosOk);
  ASSERT_EQ(Files().UnlockRange(first, 0, 100), kDosOk);
  // The waiting lock runs in a child with an alarm, so that a range that was
  // never let go ends the child instead of hanging the test.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    DosHandle second = -1;
    if (Files().Open("T:\\USERS.DAT", kOpenReadWrite, second) != kDosOk) _exit(2);
    _exit(Files().LockRange(second, 0, 100) == kDosOk ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
