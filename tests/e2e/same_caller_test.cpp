// Once an upgrade has reached the caller's record, the ID that paid for it
// stays spent, whatever the record gets afterwards: a credit from the BBS,
// a byte the door knows nothing of, or another node's upgrade of the same
// caller. The door that was killed in between leaves its journal; what the
// next start (or the other node, which settles any journal that names the
// record before it upgrades it) decides comes from the fields the upgrade
// itself wrote, never from the equality of the whole record.
#include <cstring>
#include <string>

#include "e2e_fixture.h"
#include "traced_door.h"

namespace e2e {
namespace {

constexpr size_t kCallerRecord = 1;

class SameCaller : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    const std::string problem = StraceProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  }

  // Where a redemption of a $25 ID is killed: before the caller's record
  // is written, or once it is written, as the record's commit begins (the
  // record the next start reads then holds the upgrade).
  enum class Kill { BeforeTheRecordsWrite, AfterTheRecordsWrite };

  DoorLaunch KilledAt(Kill kill) const {
    return Traced(Launch(), bbs.UsersDat(), kill == Kill::BeforeTheRecordsWrite ? "write" : "fsync", "signal=KILL", 1);
  }

  UserRecord CallerRecord() const {
    const std::string users = ReadBytes(bbs.UsersDat());
    UserRecord record{};
    if (users.size() >= (kCallerRecord + 1) * kUserRecordSize) {
      std::memcpy(&record, users.data() + kCallerRecord * kUserRecordSize, sizeof record);
    }
    return record;
  }

  void WriteCallerRecord(const UserRecord& record) {
    std::string users = ReadBytes(bbs.UsersDat());
    users.replace(kCallerRecord * kUserRecordSize, kUserRecordSize, RecordBytes(record));
    ASSERT_TRUE(WriteBytes(bbs.UsersDat(), users));
  }

  // The log's lines after its header.
  std::string LogLines() const { return DoorFile("ZUNA_LOG.TXT").substr(kLogHeader.size()); }

  bool InList25(const std::string& id) const { return DoorFile("ACTIVE25.DAT").find(id + "\r\n") != std::string::npos; }

  void ExpectNothingLeftBeside() const {
    for (const char* name : {"ACTIVE10.BAK", "ACTIVE10.JNL", "ACTIVE25.BAK", "ACTIVE25.JNL"}) {
      EXPECT_FALSE(PathExists(bbs.DoorFile(name))) << name;
    }
  }
};

TEST_F(SameCaller, AnUpgradeOnTheRecordStaysSpentWhateverTheBbsWritesThereLater) {
  const struct {
    const char* what;
    Kill kill;
    void (*change)(UserRecord&);
    bool spent;  // the upgrade had reached the record: the ID stays spent
  } cases[] = {
      {"upgraded, nothing changed since", Kill::AfterTheRecordsWrite, [](UserRecord&) {}, true},
      {"upgraded, then a credit of 5 to the 32-bit tally", Kill::AfterTheRecordsWrite,
       [](UserRecord& r) { StoreLittleEndian(r.longTally, LittleEndianValue(r.longTally) + 5); }, true},
      {"upgraded, then a byte the door knows nothing of", Kill::AfterTheRecordsWrite,
       [](UserRecord& r) { r.unused6[100] ^= 0xFF; }, true},
      {"not upgraded, then a credit of 5 to the 32-bit tally", Kill::BeforeTheRecordsWrite,
       [](UserRecord& r) { StoreLittleEndian(r.longTally, LittleEndianValue(r.longTally) + 5); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
    EXPECT_EQ(RunRedemption(KilledAt(c.kill), "2500001").shown, Shown::Nothing);
    ASSERT_TRUE(PathExists(bbs.DoorFile("ACTIVE25.JNL"))) << "the kill left the redemption's journal";
    UserRecord record = CallerRecord();
    EXPECT_EQ(record.firstGrade, c.spent ? kLevelC.firstGrade : bbs.Users().at(kCallerRecord).firstGrade);
    c.change(record);
    WriteCallerRecord(record);
    const UserRecord changed = CallerRecord();

    // The next start settles the journal by what the upgrade wrote; the
    // record is never written by it.
    const CallEnd again = RunRedemption(Launch(), "2500001");
    EXPECT_EQ(again.end, 0);
    EXPECT_EQ(again.errors.find(c.spent ? "stays spent" : "back in the list") != std::string::npos, true)
        << again.errors;
    ExpectNothingLeftBeside();
    if (c.spent) {
      EXPECT_EQ(again.shown, Shown::Invalid) << ShownName(again.shown);
      EXPECT_TRUE(RecordBytes(CallerRecord()) == RecordBytes(changed)) << "the settle wrote the record";
      EXPECT_EQ(LogLines(), LogLine("A CALLER", "2500001", "VALID    $25") +
                                LogLine("A CALLER", "2500001", "SPENT    $25") +
                                LogLine("A CALLER", "2500001", "INVALID"));
    } else {
      // Back in the list, and granted once by the caller's next try.
      EXPECT_EQ(again.shown, Shown::Valid25) << ShownName(again.shown);
      EXPECT_EQ(CallerRecord().firstGrade, kLevelC.firstGrade);
      EXPECT_EQ(LittleEndianValue(CallerRecord().longTally), kLevelC.longTally + 5u)
          << "the upgrade adds its credit to what the BBS credited";
      EXPECT_EQ(LogLines(), LogLine("A CALLER", "2500001", "VALID    $25") +
                                LogLine("A CALLER", "2500001", "RETURNED $25") +
                                LogLine("A CALLER", "2500001", "VALID    $25"));
    }
    EXPECT_FALSE(InList25("2500001"));
    EXPECT_EQ(RunRedemption(Launch(), "2500001").shown, Shown::Invalid);
  }
}

// The same caller on two nodes: node B waits at its ID prompt while node A
// redeems a $25 ID and is killed. B then redeems a $10 ID: before it
// upgrades the record it settles A's journal, so A's ID is decided by A's
// own upgrade, not by the record that B is about to make of it.
TEST_F(SameCaller, ASecondNodeSettlesTheFirstNodesJournalBeforeItUpgradesTheRecord) {
  const struct {
    const char* what;
    Kill kill;
    const char* settled;  // the line that settles A's attempt
  } cases[] = {
      {"A's upgrade on the record", Kill::AfterTheRecordsWrite, "SPENT    $25"},
      {"A killed before its record's write", Kill::BeforeTheRecordsWrite, "RETURNED $25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
    DoorOnLink nodeB;
    ASSERT_TRUE(nodeB.Start(Launch()));
    ASSERT_TRUE(nodeB.WaitFor(kContinueQuestion)) << nodeB.Received();
    ASSERT_TRUE(nodeB.Send("\r"));
    ASSERT_TRUE(nodeB.WaitFor(kIdPrompt)) << nodeB.Received();

    EXPECT_EQ(RunRedemption(KilledAt(c.kill), "2500001").shown, Shown::Nothing);
    ASSERT_TRUE(PathExists(bbs.DoorFile("ACTIVE25.JNL")));
    ASSERT_TRUE(nodeB.Send("1000001\r"));
    EXPECT_EQ(nodeB.Finish(), 0);
    EXPECT_NE(nodeB.Received().find(ScreenFileText("VALID10", true)), std::string::npos) << nodeB.Errors();
    ExpectNothingLeftBeside();
    // A's attempt is settled in the log before B's grant.
    EXPECT_EQ(LogLines(), LogLine("A CALLER", "2500001", "VALID    $25") + LogLine("A CALLER", "2500001", c.settled) +
                              LogLine("A CALLER", "1000001", "VALID    $10"));
    // B's upgrade is the record's last: level B over whatever A left.
    EXPECT_EQ(CallerRecord().firstGrade, kLevelB.firstGrade);

    // A's ID is granted exactly once over both nodes and every later try.
    const bool spent = c.kill == Kill::AfterTheRecordsWrite;
    EXPECT_EQ(InList25("2500001"), !spent);
    EXPECT_EQ(RunRedemption(Launch(), "2500001").shown, spent ? Shown::Invalid : Shown::Valid25);
    EXPECT_EQ(RunRedemption(Launch(), "2500001").shown, Shown::Invalid);
    EXPECT_FALSE(InList25("2500001"));
  }
}

}  // namespace
}  // namespace e2e
