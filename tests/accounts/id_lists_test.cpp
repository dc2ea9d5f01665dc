// The ID lists: entries, the consume's rewrite, the merge, and what the
// files look like after each failure. Every fixture is the exact bytes of
// the files involved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "platform/standins/standin_files.h"
#include "take_steps.h"
#include "tests/support/scratch_dir.h"

namespace {

using accounts_test::TakeAndSettle;

using platform::FileOperation;

const char* const kList = "ACTIVE10.DAT";
const char* const kBackup = "ACTIVE10.BAK";
const char* const kLock = "ACTIVE10.LCK";
const char* const kDelivered = "ZUNA10.TXT";

using IdList = doortest::ScratchDirTest;

TEST_F(IdList, NamesFollowTheKind) {
  EXPECT_EQ(ListFileName(ListKind::Ten), "ACTIVE10.DAT");
  EXPECT_EQ(ListFileName(ListKind::TwentyFive), "ACTIVE25.DAT");
  EXPECT_EQ(BackupFileName(ListKind::Ten), "ACTIVE10.BAK");
  EXPECT_EQ(BackupFileName(ListKind::TwentyFive), "ACTIVE25.BAK");
  EXPECT_EQ(LockFileName(ListKind::TwentyFive), "ACTIVE25.LCK");
}

// Each case: the list before, the ID, the answer, the list after.
TEST_F(IdList, ConsumeFindsAndRemovesEntries) {
  struct Case {
    const char* what;
    std::string before;
    std::string id;
    bool found;
    std::string after;
  };
  const std::string longLine = "1234567" + std::string(1000, 'x');
  const Case cases[] = {
      {"an entry is the first 7 characters", "1234567 paid 2024\r\nXYZ\r\n", "1234567", true, "XYZ\r\n"},
      {"a rewrite cuts every line to its entry", "1234567 paid 2024\r\nXYZ\r\n", "XYZ", true, "1234567\r\n"},
      {"a line of any length", longLine + "\r\nB\r\n", "B", true, "1234567\r\n"},
      {"a shorter line is a shorter entry", "123456\r\n", "123456", true, ""},
      {"a longer ID does not find a shorter entry", "123456\r\n", "1234567", false, "123456\r\n"},
      {"a shorter ID does not find a longer entry", "1234567\r\n", "123456", false, "1234567\r\n"},
      {"letter case counts", "abc1234\r\n", "ABC1234", false, "abc1234\r\n"},
      {"blanks are not trimmed", " AB\r\nAB \r\n", "AB", false, " AB\r\nAB \r\n"},
      {"a leading blank is part of the entry", " AB\r\nAB \r\n", " AB", true, "AB \r\n"},
      {"every copy goes at once", "AAA\r\nBBB\r\nAAA\r\nCCC\r\nAAA", "AAA", true, "BBB\r\nCCC\r\n"},
      {"empty lines survive", "A\r\n\r\nB\r\n\r\n", "B", true, "A\r\n\r\n\r\n"},
      {"a last line without line end gets one", "A\r\nB", "A", true, "B\r\n"},
      {"CR alone ends a line", "A\rB\rC", "B", true, "A\r\nC\r\n"},
      {"LF alone ends a line", "AAA\nBBB\nCCC\n", "BBB", true, "AAA\r\nCCC\r\n"},
      {"nothing after a Ctrl-Z is found", "A\r\nB\r\n\x1A" "C\r\nD\r\n", "C", false, "A\r\nB\r\n\x1A" "C\r\nD\r\n"},
      // What follows a Ctrl-Z is kept as it was, after the rewritten entries.
      {"a rewrite keeps what follows a Ctrl-Z", "A\r\nB\r\n\x1A" "C\r\nD\r\n", "A", true, "B\r\n\x1A" "C\r\nD\r\n"},
      {"a Ctrl-Z inside a line ends it", "AB\x1A" "CD\r\n", "AB", true, "\x1A" "CD\r\n"},
      {"only the first Ctrl-Z counts", "A\x1A" "B\x1A" "C", "A", true, "\x1A" "B\x1A" "C"},
      {"not found leaves the file as it was", "X\r\nY", "Z", false, "X\r\nY"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(doortest::WriteBytes(kList, c.before));
    EXPECT_EQ(TakeAndSettle(ListKind::Ten, SubscriptionId(c.id)), c.found) << c.what;
    EXPECT_EQ(doortest::ReadBytes(kList), c.after) << c.what;
    EXPECT_FALSE(doortest::PathExists(kBackup)) << c.what;
  }
}

TEST_F(IdList, EmptyIdIsNeverFoundAndOpensNothing) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "\r\n\r\nA\r\n"));
  platform::FaultyFileService files;
  platform::ScopedFileService scoped(files);
  EXPECT_FALSE(TakeAndSettle(ListKind::Ten, SubscriptionId("")));
  EXPECT_EQ(files.operationCount(), 0);
  EXPECT_EQ(doortest::ReadBytes(kList), "\r\n\r\nA\r\n");
}

TEST_F(IdList, MissingListAnswersFalseAndCreatesNothing) {
  EXPECT_FALSE(TakeAndSettle(ListKind::Ten, SubscriptionId("1234567")));
  EXPECT_FALSE(doortest::PathExists(kList));
  EXPECT_FALSE(doortest::PathExists(kBackup));
  EXPECT_FALSE(doortest::PathExists(kLock));
}

// A list that is there but cannot be opened is no empty list: its IDs
// may be paid for, so the lookup stops with the error, naming the list,
// rather than answering that the ID is not there.
TEST_F(IdList, ListThatCannotBeOpenedIsAFileErrorNeverAnEmptyList) {
  ASSERT_EQ(mkdir(kList, 0777), 0);  // a name that opens as no file
  setenv("DOOR_CONSOLE", "none", 1);
  EXPECT_EXIT(TakeAndSettle(ListKind::Ten, SubscriptionId("1234567")), ::testing::ExitedWithCode(5),
              "File error 5 at " + path() + "/ACTIVE10\\.DAT open");
  EXPECT_FALSE(doortest::PathExists(kBackup));
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
}

TEST_F(IdList, KindsKeepTheirOwnLists) {
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "TEN\r\n"));
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE25.DAT", "TWENTY5\r\n"));
  EXPECT_FALSE(TakeAndSettle(ListKind::Ten, SubscriptionId("TWENTY5")));
  EXPECT_TRUE(TakeAndSettle(ListKind::TwentyFive, SubscriptionId("TWENTY5")));
  EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "TEN\r\n");
  EXPECT_EQ(doortest::ReadBytes("ACTIVE25.DAT"), "");
}

TEST_F(IdList, LeftoverBackupStopsAConsumeThatFindsItsId) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nB\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kBackup, "OLD\r\n"));
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE25.DAT", "A\r\n"));
  // Stopped as access denied, with a report that tells the sysop what to do.
  setenv("DOOR_CONSOLE", "none", 1);
  EXPECT_EXIT(TakeAndSettle(ListKind::Ten, SubscriptionId("A")), ::testing::ExitedWithCode(5),
              "ACTIVE10\\.BAK is left from an update that did not finish");
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nB\r\n");
  EXPECT_EQ(doortest::ReadBytes(kBackup), "OLD\r\n");
  // An ID only the backup holds is no ID in no list either: the sysop must
  // compare the two first.
  EXPECT_EXIT(TakeAndSettle(ListKind::Ten, SubscriptionId("OLD")), ::testing::ExitedWithCode(5),
              "ACTIVE10\\.BAK is left from an update that did not finish");
  // A lookup that finds nothing in either, and the other kind, go on as usual.
  EXPECT_FALSE(TakeAndSettle(ListKind::Ten, SubscriptionId("NONE")));
  EXPECT_TRUE(TakeAndSettle(ListKind::TwentyFive, SubscriptionId("A")));
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nB\r\n");
  EXPECT_EQ(doortest::ReadBytes("ACTIVE25.DAT"), "");
}

// True when the logged name is the file: the operations name each file by
// its resolved host path, which ends in the file's own name.
bool Names(const std::string& logged, const std::string& leaf) {
  if (logged == leaf) return true;
  const size_t at = logged.size() - leaf.size();
  return logged.size() > leaf.size() && logged.compare(at, leaf.size(), leaf) == 0 && logged[at - 1] == '/';
}

// The list is changed by a program that takes no lock between the consume's
// first pass and its rename: the ID is gone by the second pass.
class ListChangedBeforeRename : public platform::FaultyFileService {
 public:
  uint16_t Rename(const char* from, const char* to) override {
    if (Names(from, kList)) {
      EXPECT_TRUE(doortest::WriteBytes(kList, "OTHER\r\n"));
    }
    return FaultyFileService::Rename(from, to);
  }
};

TEST_F(IdList, IdGoneBeforeTheSecondPassIsNotRedeemed) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "WANTED\r\nOTHER\r\n"));
  ListChangedBeforeRename files;
  platform::ScopedFileService scoped(files);
  EXPECT_FALSE(TakeAndSettle(ListKind::Ten, SubscriptionId("WANTED")));
  EXPECT_EQ(doortest::ReadBytes(kList), "OTHER\r\n");
  EXPECT_FALSE(doortest::PathExists(kBackup));
}

// Position of the first logged call matching, from `from` on; -1 when none.
int FindCall(const std::vector<platform::FileOperationRecord>& log, FileOperation operation,
             const std::string& name, int from = 0) {
  for (int i = from; i < static_cast<int>(log.size()); ++i) {
    if (log[i].operation == operation && Names(log[i].name, name)) return i;
  }
  return -1;
}

// Position of the last logged call matching; -1 when none.
int FindLastCall(const std::vector<platform::FileOperationRecord>& log, FileOperation operation,
                 const std::string& name) {
  for (int i = static_cast<int>(log.size()) - 1; i >= 0; --i) {
    if (log[i].operation == operation && Names(log[i].name, name)) return i;
  }
  return -1;
}

// The same backup left from an update that did not finish holds up a merge
// into its list before anything is written: the merge's undo must never
// take it for the list.
TEST_F(IdList, LeftoverBackupLeavesAMergeForTheSysop) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\n\x1Atail"));
  EXPECT_TRUE(doortest::WriteBytes(kBackup, "OLD\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\n"));
  MergeDeliveredList(kDelivered, ListKind::Ten);
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\n\x1Atail");
  EXPECT_EQ(doortest::ReadBytes(kBackup), "OLD\r\n");
  EXPECT_EQ(doortest::ReadBytes(kDelivered), "NEW0001\r\n");
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
  setenv("DOOR_CONSOLE", "none", 1);
  EXPECT_EXIT(CheckUnmergedDeliveries(SubscriptionId("NEW0001")), ::testing::ExitedWithCode(5),
              "ACTIVE10\\.BAK is left from an update that did not finish");
}

TEST_F(IdList, ConsumePutsTheNewListOnDiskBeforeTheBackupGoes) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nB\r\nC\r\n"));
  platform::FaultyFileService files;
  platform::ScopedFileService scoped(files);
  ASSERT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("B")));
  const auto& log = files.log();
  const int lastWrite = FindLastCall(log, FileOperation::Write, kList);
  const int commit = FindCall(log, FileOperation::Commit, kList, lastWrite + 1);
  const int directory = FindCall(log, FileOperation::CommitDirectory, kList, lastWrite + 1);
  const int deleteBackup = FindCall(log, FileOperation::DeleteOwn, kBackup);
  ASSERT_GE(lastWrite, 0);
  ASSERT_GE(deleteBackup, 0);
  EXPECT_GE(commit, 0) << "the new list is never put on disk";
  EXPECT_LT(commit, deleteBackup);
  EXPECT_GE(directory, 0) << "the new list's directory entry is never put on disk";
  EXPECT_LT(directory, deleteBackup);
  EXPECT_GE(FindCall(log, FileOperation::CommitDirectory, kBackup, deleteBackup + 1), 0);
}

TEST_F(IdList, NewListThatCannotBePutOnDiskGivesTheOldListBack) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nB\r\nC\r\n"));
  {
    platform::FaultyFileService files;
    platform::ScopedFileService scoped(files);
    files.FailWhere(FileOperation::Commit, kList, platform::kDosWriteFault);
    EXPECT_EXIT(TakeAndSettle(ListKind::Ten, SubscriptionId("B")), ::testing::ExitedWithCode(101), "");
  }
  // The stop put the backup back in the list's place: B is still there.
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nB\r\nC\r\n");
  EXPECT_FALSE(doortest::PathExists(kBackup));
}

TEST_F(IdList, ABackupThatCannotBeDeletedNeverGivesTheSpentIdBack) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nB\r\nC\r\n"));
  {
    platform::FaultyFileService files;
    platform::ScopedFileService scoped(files);
    files.FailWhere(FileOperation::DeleteOwn, kBackup, platform::kDosAccessDenied);
    // The ID is spent once the consume is final: the cleaning up that
    // fails after it is left, and the consume still answers that it took it.
    EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("B")));
  }
  // Its journal says so, and the next operation on the list deletes the
  // backup instead of putting it back.
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nC\r\n");
  EXPECT_TRUE(doortest::PathExists("ACTIVE10.JNL"));
  EXPECT_FALSE(TakeAndSettle(ListKind::Ten, SubscriptionId("B")));
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nC\r\n");
  EXPECT_FALSE(doortest::PathExists(kBackup));
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
}

TEST_F(IdList, ConsumeHoldsTheLockFromFirstOpenToLastClose) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nB\r\n"));
  platform::FaultyFileService files;
  platform::ScopedFileService scoped(files);
  ASSERT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("A")));
  const auto& log = files.log();
  const int lock = FindCall(log, FileOperation::LockRange, kLock);
  const int release = FindCall(log, FileOperation::Close, kLock);
  ASSERT_GE(lock, 0);
  EXPECT_LT(lock, FindCall(log, FileOperation::Open, kList));
  EXPECT_GT(release, FindLastCall(log, FileOperation::Close, kList));
  EXPECT_GT(release, FindLastCall(log, FileOperation::Delete, kBackup));
  EXPECT_GT(release, FindLastCall(log, FileOperation::CommitDirectory, kBackup));
}

// Each case: the list before (absent when null), the delivered file, the
// list after.
TEST_F(IdList, MergeAppendsTheDeliveredLines) {
  struct Case {
    const char* what;
    const char* before;
    std::string delivered;
    std::string after;
  };
  const std::string line300 = std::string(150, 'a') + std::string(150, 'b');
  const Case cases[] = {
      {"into a missing list", nullptr, "NEW0001\r\nNEW0002\r\n", "NEW0001\r\nNEW0002\r\n"},
      {"after the existing lines", "OLD0001\r\n", "NEW0001\r\nNEW0002", "OLD0001\r\nNEW0001\r\nNEW0002\r\n"},
      {"in front of a Ctrl-Z, keeping what follows it", "OLD0001\r\n\x1Ajunk", "NEW0001\r\n",
       "OLD0001\r\nNEW0001\r\n\x1Ajunk"},
      {"over a Ctrl-Z with only marks after it", "OLD0001\r\n\x1A\x1A", "NEW0001\r\n", "OLD0001\r\nNEW0001\r\n"},
      {"a last line without line end is closed first", "OLD0001\r\nOLD0002", "NEW0001\r\n",
       "OLD0001\r\nOLD0002\r\nNEW0001\r\n"},
      {"also when a Ctrl-Z followed it", "OLD0001\x1A\r\n", "NEW0001\r\n", "OLD0001\r\nNEW0001\r\n"},
      {"a list ending in LF alone is closed", "OLD0001\n", "NEW0001\r\n", "OLD0001\nNEW0001\r\n"},
      {"a 300-character line keeps 255", "", line300 + "\r\nNEW0001\r\n", line300.substr(0, 255) + "\r\nNEW0001\r\n"},
      {"delivered line ends of every kind", "", "A\nB\rC\r\n\r\nD\x1A" "E\r\n", "A\r\nB\r\nC\r\n\r\nD\r\n"},
      {"an empty delivered file leaves what follows a Ctrl-Z", "OLD0001\r\nOLD0002\x1Ajunk", "",
       "OLD0001\r\nOLD0002\x1Ajunk"},
      {"an empty delivered file still cuts a lone Ctrl-Z", "OLD0001\r\nOLD0002\x1A", "", "OLD0001\r\nOLD0002"},
      {"an empty delivered file creates a missing list", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    if (c.before != nullptr) {
      EXPECT_TRUE(doortest::WriteBytes(kList, c.before));
    } else {
      std::remove(kList);
    }
    EXPECT_TRUE(doortest::WriteBytes(kDelivered, c.delivered));
    MergeDeliveredList(kDelivered, ListKind::Ten);
    EXPECT_EQ(doortest::ReadBytes(kList), c.after) << c.what;
    EXPECT_TRUE(doortest::PathExists(kList)) << c.what;
    EXPECT_FALSE(doortest::PathExists(kDelivered)) << c.what;
  }
}

TEST_F(IdList, MergedIdsCanBeConsumed) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "OLD0001"));
  EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\nNEW0002\r\n"));
  MergeDeliveredList(kDelivered, ListKind::Ten);
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("OLD0001")));
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("NEW0001")));
  EXPECT_EQ(doortest::ReadBytes(kList), "NEW0002\r\n");
}

TEST_F(IdList, MergePutsTheListOnDiskBeforeTheDeliveredFileGoes) {
  platform::FaultyFileService files;
  platform::ScopedFileService scoped(files);
  EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\n"));
  MergeDeliveredList(kDelivered, ListKind::Ten);  // creates the list
  const auto& log = files.log();
  const int lastWrite = FindLastCall(log, FileOperation::Write, kList);
  const int deleteDelivered = FindCall(log, FileOperation::Delete, kDelivered);
  ASSERT_GE(lastWrite, 0);
  ASSERT_GE(deleteDelivered, 0);
  const int commit = FindCall(log, FileOperation::Commit, kList, lastWrite + 1);
  const int directory = FindCall(log, FileOperation::CommitDirectory, kList, lastWrite + 1);
  EXPECT_GE(commit, 0);
  EXPECT_LT(commit, deleteDelivered);
  EXPECT_GE(directory, 0);
  EXPECT_LT(directory, deleteDelivered);
  EXPECT_LT(FindCall(log, FileOperation::LockRange, kLock), FindCall(log, FileOperation::Create, kList));
  EXPECT_GT(FindCall(log, FileOperation::Close, kLock), FindCall(log, FileOperation::CommitDirectory, kDelivered));
}

TEST_F(IdList, MergeFailuresStopAndKeepTheDeliveredIds) {
  // A delivered file that is not there (another node merged it while this
  // one waited for the lock): nothing is merged, and nothing stops.
  EXPECT_TRUE(doortest::WriteBytes(kList, "OLD0001\r\nOLD0002"));
  MergeDeliveredList(kDelivered, ListKind::Ten);
  EXPECT_EQ(doortest::ReadBytes(kList), "OLD0001\r\nOLD0002");

  // A list that cannot be put on disk: the delivered file stays.
  EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\n"));
  {
    platform::FaultyFileService files;
    platform::ScopedFileService scoped(files);
    files.FailWhere(FileOperation::Commit, kList, platform::kDosWriteFault);
    EXPECT_EXIT(MergeDeliveredList(kDelivered, ListKind::Ten), ::testing::ExitedWithCode(101), "");
  }
  EXPECT_EQ(doortest::ReadBytes(kDelivered), "NEW0001\r\n");

  // A read-only delivered file, which the door could not delete once merged
  // (every later start would merge it again): left as it is, before
  // anything is written, and the run goes on.
  EXPECT_TRUE(doortest::WriteBytes(kList, "OLD0001\r\n"));
  EXPECT_TRUE(doortest::MakeReadOnly(kDelivered));
  MergeDeliveredList(kDelivered, ListKind::Ten);
  EXPECT_EQ(doortest::ReadBytes(kList), "OLD0001\r\n");
  EXPECT_EQ(doortest::ReadBytes(kDelivered), "NEW0001\r\n");
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
}

// A list that is there but refused (for a reason other than its absence),
// or read-only, is never replaced: the merge is left for a later start
// before anything is written, and an ID of the delivery is not answered as
// in no list meanwhile.
TEST_F(IdList, ListThatIsThereButRefusedIsNeverReplaced) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "OLD0001\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\n"));
  {
    platform::FaultyFileService files;
    platform::ScopedFileService scoped(files);
    files.FailWhere(FileOperation::Open, kList, platform::kDosTooManyOpenFiles);
    MergeDeliveredList(kDelivered, ListKind::Ten);
  }
  EXPECT_TRUE(doortest::MakeReadOnly(kList));
  MergeDeliveredList(kDelivered, ListKind::Ten);
  EXPECT_EQ(doortest::ReadBytes(kList), "OLD0001\r\n");
  EXPECT_EQ(doortest::ReadBytes(kDelivered), "NEW0001\r\n");
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
  EXPECT_FALSE(doortest::PathExists(kBackup));
  setenv("DOOR_CONSOLE", "none", 1);
  EXPECT_EXIT(CheckUnmergedDeliveries(SubscriptionId("NEW0001")), ::testing::ExitedWithCode(4),
              "ACTIVE10\\.DAT cannot be opened for writing");
  CheckUnmergedDeliveries(SubscriptionId("OLD0001"));
}

}  // namespace
