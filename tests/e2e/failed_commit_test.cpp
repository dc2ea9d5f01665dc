// A file call that the disk refuses, injected with strace into the built
// door's real file calls. A failed commit of the caller's record proves
// nothing about the disk, and neither would reading the record back in the
// same process: the journal and the backup stay, and a later start settles
// the ID from the record as it then finds it. Any other failure on the way
// is undone at once. Either way the log tells it: one VALID line for each
// upgrade applied, and an undone grant followed by its RETURNED line.
#include <ostream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "traced_door.h"

namespace e2e {
namespace {

class FailedCommit : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    const std::string problem = StraceProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }

  std::string LogLines() const { return DoorFile("ZUNA_LOG.TXT").substr(kLogHeader.size()); }
};

TEST_F(FailedCommit, AFailedCommitOfTheRecordLeavesItsJournalForTheNextStart) {
  const struct {
    const char* what;
    bool writeLost;  // the disk lost the write it did not confirm, as NFS may
  } cases[] = {
      {"the write reached the disk after all", false},
      {"the write was lost", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
    const uint32_t expiryFrom = ExpiryAfter(0);
    const CallEnd failed = RunRedemption(Traced(Launch(), bbs.UsersDat(), "fsync", "error=EIO", 1), "1000001");
    EXPECT_EQ(failed.end, 0);
    EXPECT_EQ(failed.shown, Shown::Problem) << ShownName(failed.shown);
    EXPECT_NE(failed.errors.find("USERS.DAT commit"), std::string::npos) << failed.errors;
    // Nothing is decided in the process that saw the failure.
    EXPECT_TRUE(PathExists(bbs.DoorFile("ACTIVE10.JNL")));
    EXPECT_EQ(DoorFile("ACTIVE10.BAK"), kActive10);
    EXPECT_EQ(LogLines(), LogLine("A CALLER", "1000001", "VALID    $10"));
    if (c.writeLost) {
      ASSERT_TRUE(WriteBytes(bbs.UsersDat(), bbs.UsersBytes()));
    }

    // The caller tries again: the start settles the journal by the record.
    const CallEnd again = RunRedemption(Launch(), "1000001");
    EXPECT_EQ(again.end, 0);
    EXPECT_EQ(again.shown, c.writeLost ? Shown::Valid10 : Shown::Invalid) << ShownName(again.shown);
    EXPECT_EQ(LogLines(), LogLine("A CALLER", "1000001", "VALID    $10") +
                              LogLine("A CALLER", "1000001", c.writeLost ? "RETURNED $10" : "SPENT    $10") +
                              LogLine("A CALLER", "1000001", c.writeLost ? "VALID    $10" : "INVALID"));
    EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.JNL")));
    EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000002\r\n2222222\r\n");
    ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
  }
}

// One failure on the way to a grant, and what the log gains for it: a
// grant undone after its VALID line has its RETURNED line; one whose VALID
// line the disk refused has that alone.
struct OtherFailure {
  const char* what;
  std::string file;  // in the door directory; empty: USERS.DAT
  const char* call;
  const char* error;
  std::vector<const char*> logged;
};

const OtherFailure kOtherFailures[] = {
    {"the record's write, on a full disk", "", "write", "ENOSPC", {"VALID    $10", "RETURNED $10"}},
    {"the commit of the journal's upgrade stage", "ACTIVE10.JNL", "fsync", "EIO", {"VALID    $10", "RETURNED $10"}},
    {"the list's rename to its backup", "ACTIVE10.DAT", "renameat2", "EIO", {}},
    {"the new list's write, on a full disk", "ACTIVE10.DAT", "write", "ENOSPC", {}},
    {"the commit of the new list", "ACTIVE10.DAT", "fsync", "EIO", {}},
    {"the grant's log line, on a full disk", "ZUNA_LOG.TXT", "write", "ENOSPC", {"RETURNED $10"}},
};

// gtest shows a case by what fails in it.
void PrintTo(const OtherFailure& failure, std::ostream* out) { *out << failure.what; }

// Each case starts two doors with strace, so each is a test of its own and
// the cases run side by side.
class OtherFailureOnTheWay : public FailedCommit, public ::testing::WithParamInterface<OtherFailure> {};

TEST_P(OtherFailureOnTheWay, IsUndoneAtOnceAndLogged) {
  const OtherFailure& c = GetParam();
  SCOPED_TRACE(c.what);
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
  const std::string file = c.file.empty() ? bbs.UsersDat() : bbs.DoorFile(c.file);
  // The log's header is written before the grant's line.
  const int when = c.file == "ZUNA_LOG.TXT" ? 2 : 1;
  const CallEnd failed = RunRedemption(Traced(Launch(), file, c.call, std::string("error=") + c.error, when), "1000001");
  EXPECT_EQ(failed.end, 0);
  EXPECT_EQ(failed.shown, Shown::Problem) << ShownName(failed.shown) << "\n" << failed.errors;
  // The ID is back in its list, with nothing left beside it.
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10);
  for (const char* name : {"ACTIVE10.BAK", "ACTIVE10.JNL", "ACTIVE10.JNT"}) {
    EXPECT_FALSE(PathExists(bbs.DoorFile(name))) << name;
  }
  ExpectUsersUnchanged();
  std::string undone;
  for (const char* result : c.logged) undone += LogLine("A CALLER", "1000001", result);
  EXPECT_EQ(LogLines(), undone);
  // The next try grants it, once.
  const uint32_t expiryFrom = ExpiryAfter(0);
  EXPECT_EQ(RunRedemption(Launch(), "1000001").shown, Shown::Valid10);
  EXPECT_EQ(LogLines(), undone + LogLine("A CALLER", "1000001", "VALID    $10"));
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

std::string OtherFailureName(const ::testing::TestParamInfo<OtherFailure>& info) {
  std::string name = std::string(info.param.call) + "_" + info.param.error + "_";
  const std::string file = info.param.file.empty() ? "USERS.DAT" : info.param.file;
  for (char ch : file) name += (ch == '.' ? '_' : ch);
  return name;
}

INSTANTIATE_TEST_SUITE_P(FailedCommit, OtherFailureOnTheWay, ::testing::ValuesIn(kOtherFailures), OtherFailureName);

// Once the record holds the upgrade, the caller has what the ID paid for:
// a failure in cleaning up after it is the sysop's to hear of, and the next
// start finishes it; the caller still sees the grant.
TEST_F(FailedCommit, ACleaningUpThatFailsAfterTheUpgradeStillShowsTheGrant) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
  const uint32_t expiryFrom = ExpiryAfter(0);
  const CallEnd granted =
      RunRedemption(Traced(Launch(), bbs.DoorFile("ACTIVE10.BAK"), "unlink", "error=EIO", 1), "1000001");
  EXPECT_EQ(granted.end, 0);
  EXPECT_EQ(granted.shown, Shown::Valid10) << ShownName(granted.shown) << "\n" << granted.errors;
  EXPECT_NE(granted.errors.find("cleaning up after it failed"), std::string::npos) << granted.errors;
  EXPECT_TRUE(PathExists(bbs.DoorFile("ACTIVE10.JNL")));
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
  // The next start finds the upgrade on the record: the ID stays spent.
  EXPECT_EQ(RunRedemption(Launch(), "1000001").shown, Shown::Invalid);
  for (const char* name : {"ACTIVE10.BAK", "ACTIVE10.JNL"}) EXPECT_FALSE(PathExists(bbs.DoorFile(name))) << name;
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000002\r\n2222222\r\n");
  EXPECT_EQ(LogLines(), LogLine("A CALLER", "1000001", "VALID    $10") + LogLine("A CALLER", "1000001", "SPENT    $10") +
                            LogLine("A CALLER", "1000001", "INVALID"));
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

}  // namespace
}  // namespace e2e
