// The fault-injecting stand-in: calls pass through to the Linux service,
// are counted and logged, and fail when and where they were told to.
#include <string>

#include "file_test_directory.h"
#include "platform/dos_files.h"
#include "platform/linux/linux_files.h"
#include "platform/standins/standin_files.h"

using namespace platform;

using FaultyFiles = FileTestDirectory;

TEST_F(FaultyFiles, PassesCallsThroughAndLogsThem) {
  FaultyFileService faulty;
  DosHandle handle = -1;
  uint16_t done = 0;
  ASSERT_EQ(faulty.Create("T:\\LOG.TXT", 0, handle), kDosOk);
  ASSERT_EQ(faulty.Write(handle, "abc", 3, done), kDosOk);
  ASSERT_EQ(faulty.Close(handle), kDosOk);
  EXPECT_EQ(faulty.Rename("T:\\LOG.TXT", "T:\\LOG.BAK"), kDosOk);
  // The rename has already taken the old name away, so this error comes from the real service and
  // not from an injected fault.
  EXPECT_EQ(faulty.Delete("T:\\LOG.TXT"), kDosFileNotFound);
  EXPECT_EQ(Entries(), std::vector<std::string>{"LOG.BAK"});
  EXPECT_EQ(Content("LOG.BAK"), "abc");

  // The failed delete counts too: create, write, close, rename and delete make 5.
  EXPECT_EQ(faulty.operationCount(), 5);
  EXPECT_EQ(faulty.countOf(FileOperation::Write), 1);
  const std::vector<FileOperationRecord>& log = faulty.log();
  ASSERT_EQ(log.size(), 5u);
  const FileOperation kinds[] = {FileOperation::Create, FileOperation::Write, FileOperation::Close,
                                 FileOperation::Rename, FileOperation::Delete};
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].operation, kinds[i]) << FileOperationName(log[i].operation);
  }
  EXPECT_EQ(log[1].name, "T:\\LOG.TXT");  // a handle call carries the name it was opened with
  EXPECT_EQ(log[1].handle, handle);
  EXPECT_EQ(log[3].newName, "T:\\LOG.BAK");
  EXPECT_EQ(log[4].result, kDosFileNotFound);
  // Clearing the log drops the records but leaves the running count, so the two must not be taken
  // for the same number afterwards.
  faulty.ClearLog();
  EXPECT_TRUE(faulty.log().empty());
  EXPECT_EQ(faulty.operationCount(), 5);
}

TEST_F(FaultyFiles, TheNthCallFromNowFailsAndNothingElse) {
  FaultyFileService faulty;
  DosHandle handle = -1;
  ASSERT_EQ(faulty.Create("T:\\A.DAT", 0, handle), kDosOk);
  // Counting starts with the next call, so the create above does not matter: writing "1" is call 1
  // and passes, writing "2" is call 2 and fails, and writing "3" passes because the fault is used
  // up.
  faulty.FailOperation(2, kDosWriteFault);
  uint16_t done = 9;
  EXPECT_EQ(faulty.Write(handle, "1", 1, done), kDosOk);
  EXPECT_EQ(faulty.Write(handle, "2", 1, done), kDosWriteFault);
  // A failed write must report no bytes, not leave the count of the write before it.
  EXPECT_EQ(done, 0);
  EXPECT_EQ(faulty.Write(handle, "3", 1, done), kDosOk);
  EXPECT_EQ(Content("A.DAT"), "13");  // the failed call never reached the file

  faulty.FailOperation(1, kDosWriteFault);
  // Zero takes back the fault set on the line above, which would otherwise have hit the next
  // write.
  faulty.FailOperation(0, kDosWriteFault);
  EXPECT_EQ(faulty.Write(handle, "4", 1, done), kDosOk);
  EXPECT_EQ(Content("A.DAT"), "134");
}

TEST_F(FaultyFiles, FailWhereHitsCallsOfOneKindOnMatchingNames) {
  FaultyFileService faulty;
  // The rules are written in another letter case than the names used, or as just a part of them:
  // "users.dat" has to hit T:\USERS.DAT, and "RENEGADE" has to hit T:\RENEGADE.DAT.
  faulty.FailWhere(FileOperation::Write, "users.dat", kDosWriteFault);
  faulty.FailWhere(FileOperation::Open, "RENEGADE", kDosFileNotFound);
  // The file really exists, so "file not found" from the open below can only be the injected
  // error.
  MakeFile("renegade.dat");
  DosHandle users = -1;
  DosHandle other = -1;
  uint16_t done = 0;
  // The rule for this name covers writes only, so creating it passes. The write carries just a
  // handle, and is matched by the name that handle was created with.
  ASSERT_EQ(faulty.Create("T:\\USERS.DAT", 0, users), kDosOk);
  ASSERT_EQ(faulty.Create("T:\\OTHER.DAT", 0, other), kDosOk);
  EXPECT_EQ(faulty.Write(users, "x", 1, done), kDosWriteFault);
  EXPECT_EQ(faulty.Write(other, "x", 1, done), kDosOk);
  DosHandle handle = 99;
  EXPECT_EQ(faulty.Open("T:\\RENEGADE.DAT", kOpenRead, handle), kDosFileNotFound);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(faulty.Open("T:\\OTHER.DAT", kOpenRead, handle), kDosOk);

  faulty.ClearFaults();
  EXPECT_EQ(faulty.Write(users, "y", 1, done), kDosOk);
  // Only "y" is there, which also shows that the failed write of "x" never reached the file.
  EXPECT_EQ(Content("USERS.DAT"), "y");
}

TEST_F(FaultyFiles, AFailedCreateLeavesTheDiskAlone) {
  FaultyFileService faulty;
  faulty.FailWhere(FileOperation::Create, "", kDosAccessDenied);
  DosHandle handle = 99;
  EXPECT_EQ(faulty.Create("T:\\NEW.DAT", 0, handle), kDosAccessDenied);
  // A failed create overwrites the caller's variable with -1, so a stale handle cannot be used by
  // mistake.
  EXPECT_EQ(handle, -1);
  EXPECT_FALSE(Exists("NEW.DAT"));
}

// Unlike a failed write, which is held back, a failed close is still passed down; otherwise each
// injected close fault would leak an open handle.
TEST_F(FaultyFiles, AFailedCloseStillClosesTheHandleBelow) {
  FaultyFileService faulty;
  MakeFile("a.dat");
  DosHandle handle = -1;
  ASSERT_EQ(faulty.Open("T:\\A.DAT", kOpenRead, handle), kDosOk);
  faulty.FailOperation(1, kDosWriteFault);
  EXPECT_EQ(faulty.Close(handle), kDosWriteFault);
  EXPECT_EQ(LinuxFiles().Close(handle), kDosInvalidHandle);
}

TEST_F(FaultyFiles, ScopedInstallPutsTheEarlierServiceBack) {
  FaultyFileService outer;
  // The base class reference picks the constructor that takes a service to sit on; passing outer
  // itself would select the copy constructor.
  FileService& below = outer;
  FaultyFileService inner(below);  // a stand-in can sit on another
  EXPECT_EQ(&Files(), &LinuxFiles());
  {
    ScopedFileService installOuter(outer);
    EXPECT_EQ(&Files(), &outer);
    {
      ScopedFileService installInner(inner);
      EXPECT_EQ(&Files(), &inner);
      uint16_t attributes = 0;
      EXPECT_EQ(Files().GetAttributes("T:\\NONE.DAT", attributes), kDosFileNotFound);
    }
    // Leaving the inner scope brings back outer, the service in force before it, and not the Linux
    // default.
    EXPECT_EQ(&Files(), &outer);
  }
  EXPECT_EQ(&Files(), &LinuxFiles());
  EXPECT_EQ(inner.operationCount(), 1);
  EXPECT_EQ(outer.operationCount(), 1);
}
