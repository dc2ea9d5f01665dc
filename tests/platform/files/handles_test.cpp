// Handles and the calls on them: the handle table, invalid handles, reads at
// the end and after it, the cut by a write of 0 bytes, seeks, and write errors.
#include <signal.h>
#include <sys/resource.h>

#include <set>
#include <string>

#include "file_test_directory.h"
#include "platform/dos_files.h"

using namespace platform;

using Handles = FileTestDirectory;

// Opens one file over and over until the table refuses, then frees two numbers to see which are
// handed out next. The file is made as a.dat and opened as A.DAT, so the lookup has to match names
// across case.
TEST_F(Handles, TheTableHoldsSixtyFilesAndGivesFreedNumbersBackFirst) {
  MakeFile("a.dat");
  std::set<DosHandle> handles;
  DosHandle handle = -1;
  uint16_t result = kDosOk;
  // The cap of 100 distinct handles ends the loop even if the table never refuses; result then
  // stays kDosOk and the next check fails.
  while (handles.size() < 100 && (result = Files().Open("T:\\A.DAT", kOpenRead, handle)) == kDosOk) {
    handles.insert(handle);
  }
  EXPECT_EQ(result, kDosTooManyOpenFiles);
  // The variable still held the number from the last open that worked, so -1 shows that the
  // refused call itself resets it.
  EXPECT_EQ(handle, -1);
  // Sixty distinct numbers with 5 the lowest and 64 the highest leave no gap: 64 - 5 + 1 = 60.
  ASSERT_EQ(handles.size(), 60u);
  EXPECT_EQ(*handles.begin(), 5);
  EXPECT_EQ(*handles.rbegin(), 64);
  // A full table has to be noticed before the disk is touched, or the refused call would leave an
  // empty B.DAT behind.
  EXPECT_EQ(Files().Create("T:\\B.DAT", 0, handle), kDosTooManyOpenFiles);
  EXPECT_FALSE(Exists("B.DAT"));

  // Freed as 20 then 9 but handed out as 9 then 20, so numbers do not come back in the order they
  // were freed.
  ASSERT_EQ(Files().Close(20), kDosOk);
  ASSERT_EQ(Files().Close(9), kDosOk);
  EXPECT_EQ(Files().Open("T:\\A.DAT", kOpenRead, handle), kDosOk);
  EXPECT_EQ(handle, 9);
  EXPECT_EQ(Files().Open("T:\\A.DAT", kOpenRead, handle), kDosOk);
  EXPECT_EQ(handle, 20);
}

TEST_F(Handles, CallsOnAHandleThatIsNotOpenGiveError6) {
  MakeFile("a.dat", "abc");
  DosHandle closed = -1;
  ASSERT_EQ(Files().Open("T:\\A.DAT", kOpenReadWrite, closed), kDosOk);
  ASSERT_EQ(Files().Close(closed), kDosOk);
  // Besides the closed handle, these lie on both sides of the valid range 5 to 64: 4 just below,
  // 65 just above, then a negative and a far larger number.
  const DosHandle handles[] = {closed, 0, 1, 4, 65, -1, 1000};
  for (const DosHandle handle : handles) {
    SCOPED_TRACE(handle);
    char buffer[4] = {};
    // Starts at a value other than 0, so the check after the read proves that the failing call
    // clears the count.
    uint16_t done = 7;
    uint32_t position = 0;
    EXPECT_EQ(Files().Read(handle, buffer, sizeof buffer, done), kDosInvalidHandle);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Files().Write(handle, "x", 1, done), kDosInvalidHandle);
    // On an open handle a write of 0 bytes cuts the file, so this form must be refused too; the
    // content check after the loop shows that nothing was cut.
    EXPECT_EQ(Files().Write(handle, "", 0, done), kDosInvalidHandle);
    EXPECT_EQ(Files().Seek(handle, 0, SeekOrigin::Start, position), kDosInvalidHandle);
    EXPECT_EQ(Files().Commit(handle), kDosInvalidHandle);
    EXPECT_EQ(Files().LockRange(handle, 0, 1), kDosInvalidHandle);
    EXPECT_EQ(Files().UnlockRange(handle, 0, 1), kDosInvalidHandle);
    EXPECT_EQ(Files().Close(handle), kDosInvalidHandle);
  }
  EXPECT_EQ(Content("a.dat"), "abc");
}

TEST_F(Handles, ReadAtTheEndGivesNothingAndNoError) {
  MakeFile("a.dat", "abc");
  DosHandle handle = -1;
  ASSERT_EQ(Files().Open("T:\\A.DAT", kOpenRead, handle), kDosOk);
  char buffer[10];
  uint16_t done = 0;
  // Asking for 10 bytes of a 3-byte file is a success with done at 3. The end shows only as a
  // count of 0 on the next read, never as an error code.
  EXPECT_EQ(Files().Read(handle, buffer, sizeof buffer, done), kDosOk);
  EXPECT_EQ(std::string(buffer, done), "abc");
  EXPECT_EQ(Files().Read(handle, buffer, sizeof buffer, done), kDosOk);
  EXPECT_EQ(done, 0);
}

// A read that met the end answers the end again only until something is
// done: after a seek, or a lock taken on any handle, the file is asked
// again and what another writer added since is read.
TEST_F(Handles, AnEndMetIsAskedAgainAfterASeekOrALock) {
  MakeFile("GROWS.DAT", "abc");
  DosHandle reader = -1;
  ASSERT_EQ(Files().Open("T:\\GROWS.DAT", kOpenRead, reader), kDosOk);
  DosHandle writer = -1;
  ASSERT_EQ(Files().Open("T:\\GROWS.DAT", kOpenReadWrite | kOpenAppending, writer), kDosOk);
  char buffer[10];
  uint16_t done = 0;
  ASSERT_EQ(Files().Read(reader, buffer, sizeof buffer, done), kDosOk);
  ASSERT_EQ(std::string(buffer, done), "abc");
  // This empty read is what makes the reader meet the end; without it the later steps would not
  // test whether the file is asked again.
  ASSERT_EQ(Files().Read(reader, buffer, sizeof buffer, done), kDosOk);
  ASSERT_EQ(done, 0);

  ASSERT_EQ(Files().Write(writer, "def", 3, done), kDosOk);
  uint32_t position = 0;
  // Moving by 0 from the current position leaves the reader at 3, yet it counts as a seek, so the
  // next read goes back to the file and finds "def".
  ASSERT_EQ(Files().Seek(reader, 0, SeekOrigin::Current, position), kDosOk);
  EXPECT_EQ(position, 3u);
  ASSERT_EQ(Files().Read(reader, buffer, sizeof buffer, done), kDosOk);
  EXPECT_EQ(std::string(buffer, done), "def");
  ASSERT_EQ(Files().Read(reader, buffer, sizeof buffer, done), kDosOk);
  ASSERT_EQ(done, 0);

  ASSERT_EQ(Files().Write(writer, "ghi", 3, done), kDosOk);
  // The lock is taken on the writer's handle and the reader does not seek, so the lock alone must
  // make the reader ask the file again.
  ASSERT_EQ(Files().LockRange(writer, 0, 1), kDosOk);
  ASSERT_EQ(Files().Read(reader, buffer, sizeof buffer, done), kDosOk);
  EXPECT_EQ(std::string(buffer, done), "ghi");
  ASSERT_EQ(Files().UnlockRange(writer, 0, 1), kDosOk);
  ASSERT_EQ(Files().Close(writer), kDosOk);
  ASSERT_EQ(Files().Close(reader), kDosOk);
}

TEST_F(Handles, WriteOfNoBytesCutsTheFileAtThePosition) {
  DosHandle handle = -1;
  ASSERT_EQ(Files().Create("T:\\A.DAT", 0, handle), kDosOk);
  uint16_t done = 0;
  ASSERT_EQ(Files().Write(handle, "abcdef", 6, done), kDosOk);
  EXPECT_EQ(done, 6);
  uint32_t position = 0;
  ASSERT_EQ(Files().Seek(handle, 2, SeekOrigin::Start, position), kDosOk);
  // With a count of 0 the buffer is not needed, so null is accepted. The position is 2, so
  // "abcdef" becomes "ab".
  EXPECT_EQ(Files().Write(handle, nullptr, 0, done), kDosOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Content("A.DAT"), "ab");
  // The position stays where it was: the next write follows the cut.
  ASSERT_EQ(Files().Write(handle, "Z", 1, done), kDosOk);
  EXPECT_EQ(Content("A.DAT"), "abZ");
}

TEST_F(Handles, SeekCountsFromEachOriginAndRefusesPositionsBeforeTheStart) {
  MakeFile("a.dat", "0123456789");
  DosHandle handle = -1;
  ASSERT_EQ(Files().Open("T:\\A.DAT", kOpenRead, handle), kDosOk);
  struct SeekCase {
    int32_t offset;
    SeekOrigin origin;
    uint16_t result;
    uint32_t position;  // the position afterwards, whether the seek worked or not
  };
  // The cases share one handle and build on each other, so their order matters. In the 10-byte
  // file, 5 past the end gives 15; -16 from there would be -1 and is refused, leaving 15. Later
  // 0x7FFFFFFF twice adds up to 0xFFFFFFFE, one more reaches the largest 32-bit position, and the
  // next step is refused.
  const SeekCase cases[] = {
      {4, SeekOrigin::Start, kDosOk, 4},
      {3, SeekOrigin::Current, kDosOk, 7},
      {-2, SeekOrigin::End, kDosOk, 8},
      {-8, SeekOrigin::Current, kDosOk, 0},
      {-1, SeekOrigin::Current, kDosSeekError, 0},
      {5, SeekOrigin::End, kDosOk, 15},  // past the end is allowed
      {-16, SeekOrigin::Current, kDosSeekError, 15},
      {-11, SeekOrigin::End, kDosSeekError, 15},
      {-1, SeekOrigin::Start, kDosSeekError, 15},
      {0x7FFFFFFF, SeekOrigin::Start, kDosOk, 0x7FFFFFFFu},
      {0x7FFFFFFF, SeekOrigin::Current, kDosOk, 0xFFFFFFFEu},
      {1, SeekOrigin::Current, kDosOk, 0xFFFFFFFFu},
      {1, SeekOrigin::Current, kDosSeekError, 0xFFFFFFFFu},  // past 4 GiB
      {9, SeekOrigin::Start, kDosOk, 9},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " from " << static_cast<int>(c.origin));
    uint32_t position = 12345;
    EXPECT_EQ(Files().Seek(handle, c.offset, c.origin, position), c.result);
    if (c.result == kDosOk) {
      EXPECT_EQ(position, c.position);
    }
    // A seek of 0 from the current position reads the position back without moving it, which shows
    // that a refused seek left it alone.
    uint32_t now = 0;
    ASSERT_EQ(Files().Seek(handle, 0, SeekOrigin::Current, now), kDosOk);
    EXPECT_EQ(now, c.position);
  }
  // The last case left the position at 9, the final byte of the ten, so reads follow the position
  // that the seeks report.
  char byte = 0;
  uint16_t done = 0;
  EXPECT_EQ(Files().Read(handle, &byte, 1, done), kDosOk);
  EXPECT_EQ(byte, '9');
}

TEST_F(Handles, AFullDiskGivesError101) {
  DosHandle handle = -1;
  // The path has no drive letter and reaches the host's /dev/full, a device that opens normally
  // but fails each write as if the disk had no space left.
  if (Files().Open("\\dev\\full", kOpenWrite, handle) != kDosOk) GTEST_SKIP() << "no /dev/full";
  uint16_t done = 9;
  EXPECT_EQ(Files().Write(handle, "abc", 3, done), kDosWriteFault);
  EXPECT_EQ(done, 0);
}

// Limits the size of files the process may write, with the signal that
// would end it ignored, and lifts both again.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit fails with
    // an error that the file service can report.
    savedSignal_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  sighandler_t savedSignal_ = SIG_DFL;
};

TEST_F(Handles, AWriteCutShortReportsTheBytesWrittenAndError101) {
  DosHandle handle = -1;
  ASSERT_EQ(Files().Create("T:\\BIG.DAT", 0, handle), kDosOk);
  uint16_t done = 0;
  uint16_t result = kDosOk;
  {
    // The inner block lifts the limit before the checks run, so it applies to this one write. Of
    // the 20 bytes 10 fit, and the call must report both the error and those 10.
    FileSizeLimit limit(10);
    result = Files().Write(handle, "0123456789abcdefghij", 20, done);
  }
  EXPECT_EQ(result, kDosWriteFault);
  EXPECT_EQ(done, 10);
  EXPECT_EQ(Content("BIG.DAT"), "0123456789");
}

TEST_F(Handles, CommitAndCommitDirectory) {
  DosHandle handle = -1;
  ASSERT_EQ(Files().Create("T:\\A.DAT", 0, handle), kDosOk);
  uint16_t done = 0;
  ASSERT_EQ(Files().Write(handle, "abc", 3, done), kDosOk);
  EXPECT_EQ(Files().Commit(handle), kDosOk);
  // The path given is that of a file, but what counts is the directory part: the drive's root
  // exists, while NODIR in the next call does not.
  EXPECT_EQ(Files().CommitDirectory("T:\\A.DAT"), kDosOk);
  EXPECT_EQ(Files().CommitDirectory("T:\\NODIR\\A.DAT"), kDosPathNotFound);
}

// An appending handle writes at the end the file has on disk at each write,
// whatever its own position says: a second node's line that came in between
// is never written over. A cut still falls at the position.
TEST_F(Handles, AnAppendingHandleWritesAtTheFileEndAsItStandsAtEachWrite) {
  MakeFile("LOG.TXT", "one\r\n");
  DosHandle appending = -1;
  ASSERT_EQ(Files().Open("T:\\LOG.TXT", kOpenReadWrite | kOpenAppending, appending), kDosOk);
  uint32_t position = 0;
  ASSERT_EQ(Files().Seek(appending, 0, SeekOrigin::End, position), kDosOk);
  ASSERT_EQ(position, 5u);

  DosHandle other = -1;
  ASSERT_EQ(Files().Open("T:\\LOG.TXT", kOpenReadWrite, other), kDosOk);
  // This handle is not an appending one, so it has to seek to the end itself; otherwise "two"
  // would land on top of "one".
  ASSERT_EQ(Files().Seek(other, 0, SeekOrigin::End, position), kDosOk);
  uint16_t done = 0;
  ASSERT_EQ(Files().Write(other, "two\r\n", 5, done), kDosOk);
  ASSERT_EQ(Files().Close(other), kDosOk);

  // The handle's own position is still 5, but the file has grown to 10 bytes, so the line must
  // land at 10 and leave "two" whole.
  ASSERT_EQ(Files().Write(appending, "three\r\n", 7, done), kDosOk);
  EXPECT_EQ(Content("LOG.TXT"), "one\r\ntwo\r\nthree\r\n");

  // A plain handle at the same stale position writes over the other line.
  ASSERT_EQ(Files().Open("T:\\LOG.TXT", kOpenReadWrite, other), kDosOk);
  ASSERT_EQ(Files().Seek(other, 5, SeekOrigin::Start, position), kDosOk);
  ASSERT_EQ(Files().Write(other, "TWO", 3, done), kDosOk);
  ASSERT_EQ(Files().Close(other), kDosOk);
  EXPECT_EQ(Content("LOG.TXT"), "one\r\nTWO\r\nthree\r\n");

  // The file is 17 bytes long here. A cut at its end would change nothing, so losing the third
  // line shows that the cut falls at position 10.
  ASSERT_EQ(Files().Seek(appending, 10, SeekOrigin::Start, position), kDosOk);
  ASSERT_EQ(Files().Write(appending, nullptr, 0, done), kDosOk);
  EXPECT_EQ(Content("LOG.TXT"), "one\r\nTWO\r\n");
  ASSERT_EQ(Files().Close(appending), kDosOk);
}
