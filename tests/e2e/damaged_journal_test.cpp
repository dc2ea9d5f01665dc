// A journal that does not prove itself is never acted on, and it refuses
// only its own list: the other list's callers are served, an ID in no list
// is answered, and an ID that may stand in the refused list spends nothing.
// The sysop is told the journal's Linux path and how it is damaged. The
// journal comes from a real redemption of a $10 ID killed before the
// caller's record was written; each case then damages it as a failing disk,
// a careless sysop or an attacker would.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "traced_door.h"

namespace e2e {
namespace {

// The files a killed redemption left beside ACTIVE10.DAT, and USERS.DAT.
struct KilledRedemption {
  std::string list;
  std::string backup;
  std::string journal;
  std::string users;
  std::string log;
  std::string journal25;  // the same of a $25 redemption, for the other kind's journal
};

class DamagedJournal : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    const std::string problem = StraceProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }

  // Kills a redemption of `id` as it is about to write the caller's record.
  static void KillRedemption(TestBbs& on, const std::string& id) {
    DoorLaunch launch{MORVEN_BINARY, on.DoorDir(), {TestBbs::kDoorArgument}, {"DOS_DRIVE_C=" + on.DriveC()}};
    EXPECT_EQ(RunRedemption(Traced(launch, on.UsersDat(), "write", "signal=KILL", 1), id).shown, Shown::Nothing);
  }
};

// One case: what becomes of the journal.
struct Damage {
  const char* what;
  std::function<bool(const std::string& journalPath, const KilledRedemption& killed)> make;
  const char* cause;  // in the sysop's report
};

// Flips one bit of a byte of the journal file.
bool FlipBit(const std::string& path, size_t at, int bit) {
  std::string bytes = ReadBytes(path);
  if (at >= bytes.size()) return false;
  bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
  return WriteBytes(path, bytes);
}

TEST_F(DamagedJournal, RefusesOnlyItsOwnListAndIsNeverActedOn) {
  KilledRedemption killed;
  {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    KillRedemption(bbs, "1000001");
    killed.list = DoorFile("ACTIVE10.DAT");
    killed.backup = DoorFile("ACTIVE10.BAK");
    killed.journal = DoorFile("ACTIVE10.JNL");
    killed.users = ReadBytes(bbs.UsersDat());
    killed.log = DoorFile("ZUNA_LOG.TXT");
    ASSERT_FALSE(killed.journal.empty()) << "the kill left the redemption's journal";
    ASSERT_EQ(killed.list, "1000002\r\n2222222\r\n");
    ASSERT_EQ(killed.backup, kActive10);
    TestBbs other;
    ASSERT_TRUE(other.WriteAll(DropFile{}));
    KillRedemption(other, "2500001");
    killed.journal25 = ReadBytes(other.DoorFile("ACTIVE25.JNL"));
    ASSERT_FALSE(killed.journal25.empty());
  }
  const Damage damages[] = {
      // Its stage byte a bit away from another stage, its operation and its
      // kind bytes, a byte of the record it would write.
      {"a bit of the stage flipped", [](const std::string& p, const KilledRedemption&) { return FlipBit(p, 9, 1); },
       "check"},
      {"a bit of the operation flipped", [](const std::string& p, const KilledRedemption&) { return FlipBit(p, 20, 4); },
       "check"},
      {"a bit of the kind flipped", [](const std::string& p, const KilledRedemption&) { return FlipBit(p, 21, 0); },
       "check"},
      {"a bit of the record flipped",
       [](const std::string& p, const KilledRedemption& k) { return FlipBit(p, k.journal.size() - 100, 7); }, "check"},
      {"cut short", [](const std::string& p, const KilledRedemption& k) { return WriteBytes(p, k.journal.substr(0, 4000)); },
       "bytes instead of"},
      {"the $25 list's journal", [](const std::string& p, const KilledRedemption& k) { return WriteBytes(p, k.journal25); },
       "of the $25 list"},
      {"a directory", [](const std::string& p, const KilledRedemption&) { return unlink(p.c_str()) == 0 && mkdir(p.c_str(), 0755) == 0; },
       "a directory"},
      {"a FIFO", [](const std::string& p, const KilledRedemption&) { return unlink(p.c_str()) == 0 && mkfifo(p.c_str(), 0644) == 0; },
       "no regular file"},
  };
  struct Case {
    const Damage* damage;
    std::unique_ptr<TestBbs> bbs;
    std::string damagedJournal;  // empty for what is no file
    CallEnd twentyFive, unknown, ten;
  };
  std::vector<Case> cases;
  for (const Damage& damage : damages) {
    Case c;
    c.damage = &damage;
    c.bbs = std::make_unique<TestBbs>();
    ASSERT_TRUE(c.bbs->WriteAll(DropFile{}));
    ASSERT_TRUE(WriteBytes(c.bbs->DoorFile("ACTIVE10.DAT"), killed.list));
    ASSERT_TRUE(WriteBytes(c.bbs->DoorFile("ACTIVE10.BAK"), killed.backup));
    ASSERT_TRUE(WriteBytes(c.bbs->DoorFile("ACTIVE10.JNL"), killed.journal));
    ASSERT_TRUE(WriteBytes(c.bbs->DoorFile("ZUNA_LOG.TXT"), killed.log));
    ASSERT_TRUE(WriteBytes(c.bbs->UsersDat(), killed.users));
    ASSERT_TRUE(damage.make(c.bbs->DoorFile("ACTIVE10.JNL"), killed)) << damage.what;
    struct stat st;
    if (lstat(c.bbs->DoorFile("ACTIVE10.JNL").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      c.damagedJournal = ReadBytes(c.bbs->DoorFile("ACTIVE10.JNL"));
    }
    cases.push_back(std::move(c));
  }
  // The cases side by side, each on a BBS of its own: a $25 caller, a
  // caller whose ID is in no list, and one whose ID stands in the refused
  // list, in turn.
  std::vector<std::thread> workers;
  for (Case& c : cases) {
    workers.emplace_back([&c] {
      DoorLaunch launch{MORVEN_BINARY, c.bbs->DoorDir(), {TestBbs::kDoorArgument}, {"DOS_DRIVE_C=" + c.bbs->DriveC()}};
      c.twentyFive = RunRedemption(launch, "2500001");
      c.unknown = RunRedemption(launch, "7777777");
      c.ten = RunRedemption(launch, "1000002");
    });
  }
  for (std::thread& worker : workers) worker.join();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage->what);
    const TestBbs& on = *c.bbs;
    EXPECT_EQ(c.twentyFive.shown, Shown::Valid25) << ShownName(c.twentyFive.shown) << "\n" << c.twentyFive.errors;
    EXPECT_EQ(c.unknown.shown, Shown::Invalid) << ShownName(c.unknown.shown) << "\n" << c.unknown.errors;
    EXPECT_EQ(c.ten.shown, Shown::Problem) << ShownName(c.ten.shown) << "\n" << c.ten.errors;
    for (const CallEnd* run : {&c.twentyFive, &c.unknown, &c.ten}) {
      EXPECT_EQ(run->end, 0);
      EXPECT_EQ(run->errors.find(" at ."), std::string::npos) << run->errors;
    }
    // The sysop reads where the journal is and what is wrong with it.
    EXPECT_NE(c.ten.errors.find(RealPath(on.DoorFile("ACTIVE10.JNL"))), std::string::npos) << c.ten.errors;
    EXPECT_NE(c.ten.errors.find(c.damage->cause), std::string::npos) << c.ten.errors;
    // Nothing of the $10 list was acted on; only the $25 grant happened.
    EXPECT_EQ(ReadBytes(on.DoorFile("ACTIVE10.DAT")), killed.list);
    EXPECT_EQ(ReadBytes(on.DoorFile("ACTIVE10.BAK")), killed.backup);
    if (!c.damagedJournal.empty()) {
      EXPECT_TRUE(ReadBytes(on.DoorFile("ACTIVE10.JNL")) == c.damagedJournal) << "the journal was changed";
    }
    EXPECT_EQ(ReadBytes(on.DoorFile("ACTIVE25.DAT")), "2500002\r\nABC1234\r\n2222222\r\n");
    EXPECT_EQ(ReadBytes(on.DoorFile("ZUNA_LOG.TXT")), killed.log + LogLine("A CALLER", "2500001", "VALID    $25") +
                                                          LogLine("A CALLER", "7777777", "INVALID"));
    const std::string users = ReadBytes(on.UsersDat());
    ASSERT_EQ(users.size(), killed.users.size());
    EXPECT_EQ(static_cast<uint8_t>(users[kUserRecordSize + 451]), kLevelC.firstGrade) << "the $25 grant";
    EXPECT_EQ(users.substr(0, kUserRecordSize), killed.users.substr(0, kUserRecordSize));
    EXPECT_EQ(users.substr(2 * kUserRecordSize), killed.users.substr(2 * kUserRecordSize));
  }
}

}  // namespace
}  // namespace e2e
