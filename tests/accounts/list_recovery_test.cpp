// Settling what a journal records, for each state that a kill or a power
// cut can leave: each case is the files as they stand, and what the list,
// the backup and the delivered file must be afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "accounts/list_files.h"
#include "accounts/list_recovery.h"
#include "accounts/recovery_reports.h"
#include "accounts/redemption_journal.h"
#include "platform/dos_files.h"
#include "recovery_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tools/bbs_tree.h"

namespace {

// These names are relative, so each means the file in the directory the process stands in at that
// moment. The mounted-elsewhere test relies on this: after its chdir calls, kList and kBackup name
// the files in first/DOOR and later those in second/DOOR.
const char* const kList = "ACTIVE10.DAT";
const char* const kBackup = "ACTIVE10.BAK";
const char* const kJournal = "ACTIVE10.JNL";
const char* const kJournalTemp = "ACTIVE10.JNT";
const char* const kDelivered = "ZUNA10.TXT";
const char* const kUsers = "USERS.DAT";

using accounts_test::events;

// Two user records; record 1 is the caller's.
UserRecord Record(uint8_t grade) {
  // The filler in unused6 is not zero, so the comparisons of whole records byte for byte further
  // down would also show a change in bytes that carry no grade.
  UserRecord user{};
  for (uint8_t& byte : user.unused6) byte = 0x5A;
  user.firstGrade = grade;
  return user;
}

using bbs_tree::RecordBytes;

class ListRecovery : public accounts_test::RecoveryTest {};

// The outcomes a case can expect. None is what EventOf gives for a report of another kind; no case
// expects it, so such a report fails the comparison instead of passing unnoticed.
enum class Event { None, Returned, KeptSpent, MergeUndone, MergeFinished };

Event EventOf(RecoveryEventKind kind) {
  switch (kind) {
    case RecoveryEventKind::IdReturned: return Event::Returned;
    case RecoveryEventKind::IdKeptSpent: return Event::KeptSpent;
    case RecoveryEventKind::MergeUndone: return Event::MergeUndone;
    case RecoveryEventKind::MergeFinished: return Event::MergeFinished;
    default: return Event::None;
  }
}

// Stands for a file that is absent before recovery, which differs from an empty one: the loop
// writes a list or backup only when the pointer is not null.
const char* const kNone = nullptr;

// Builds each row's files and journal, runs recovery once, and compares the list, the other files
// and the single report. A row for a taken ID always concerns B, the middle entry, so a returned
// ID shows as the full list and a spent one as the list without B.
TEST_F(ListRecovery, EachStateIsFinishedOrUndone) {
  const std::string full = "A\r\nB\r\nC\r\n";
  const std::string without = "A\r\nC\r\n";
  struct Case {
    const char* what;
    JournalStage stage;
    MergeMethod method;
    bool paying;          // a redemption with a user record (else a plain consume)
    // Chooses what record 1 of the user file holds: grade 99, the same bytes as the journal's
    // after image, or grade 1. At stage Taken with a paying caller this alone decides whether B is
    // returned or stays spent.
    bool upgraded;        // the record holds the upgrade
    const char* list;     // before; nullptr: absent
    const char* backup;   // before; nullptr: absent
    bool delivered;       // the delivered file is there
    bool newDelivery;     // ...but it is a later delivery, not the one being merged
    // The list's length in bytes before an append began. "A\r\nB\r\n" is 3 + 3 = 6 bytes, so
    // cutting back to 6 drops both the whole NEW0001 line and the torn NEW0 after it.
    uint32_t oldLength;
    std::string listAfter;  // "<missing>": no list at all
    Event event;
  };
  // A consume at stage Taken is judged by the user record. At stage Upgraded the journal's word is
  // enough: that row leaves grade 1 on the record and still expects B to stay spent. A merge is
  // judged by the delivered file: if the very file being merged is still there, the merge is
  // undone and can be run again; if it is gone or is another delivery, the merge had finished.
  const Case cases[] = {
      {"taken, not upgraded, new list in part", JournalStage::Taken, MergeMethod::None, true, false, "A\r\nC", "A\r\nB\r\nC\r\n",
       false, false, 0, full, Event::Returned},
      {"taken, not upgraded, killed after the rename", JournalStage::Taken, MergeMethod::None, true, false, kNone,
       "A\r\nB\r\nC\r\n", false, false, 0, full, Event::Returned},
      {"taken, not upgraded, killed before the rename", JournalStage::Taken, MergeMethod::None, true, false,
       "A\r\nB\r\nC\r\n", kNone, false, false, 0, full, Event::Returned},
      {"taken and upgraded, backup left", JournalStage::Taken, MergeMethod::None, true, true, "A\r\nC\r\n",
       "A\r\nB\r\nC\r\n", false, false, 0, without, Event::KeptSpent},
      {"taken and upgraded, backup gone", JournalStage::Taken, MergeMethod::None, true, true, "A\r\nC\r\n", kNone, false,
       false, 0, without, Event::KeptSpent},
      {"a consume that pays for nothing, not settled", JournalStage::Taken, MergeMethod::None, false, false,
       "A\r\nC\r\n", "A\r\nB\r\nC\r\n", false, false, 0, full, Event::Returned},
      {"upgraded, backup left", JournalStage::Upgraded, MergeMethod::None, true, false, "A\r\nC\r\n",
       "A\r\nB\r\nC\r\n", false, false, 0, without, Event::KeptSpent},
      {"appending, delivered there: cut back", JournalStage::Merging, MergeMethod::Append, false, false,
       "A\r\nB\r\nNEW0001\r\nNEW0", kNone, true, false, 6, "A\r\nB\r\n", Event::MergeUndone},
      {"appending, delivered gone: done", JournalStage::Merging, MergeMethod::Append, false, false,
       "A\r\nB\r\nNEW0001\r\n", kNone, false, false, 6, "A\r\nB\r\nNEW0001\r\n", Event::MergeFinished},
      {"appending, a later delivery under the name: done", JournalStage::Merging, MergeMethod::Append, false, false,
       "A\r\nB\r\nNEW0001\r\n", kNone, true, true, 6, "A\r\nB\r\nNEW0001\r\n", Event::MergeFinished},
      {"appending, killed before the list was made", JournalStage::Merging, MergeMethod::Append, false, false, kNone,
       kNone, true, false, 0, "<missing>", Event::MergeUndone},
      {"rewriting, delivered there: backup back", JournalStage::Merging, MergeMethod::Rewrite, false, false,
       "A\r\nNEW0001\r\n", "A\r\n\x1Atail", true, false, 0, "A\r\n\x1Atail", Event::MergeUndone},
      {"rewriting, delivered gone: backup goes", JournalStage::Merging, MergeMethod::Rewrite, false, false,
       "A\r\nNEW0001\r\n\x1Atail", "A\r\n\x1Atail", false, false, 0, "A\r\nNEW0001\r\n\x1Atail", Event::MergeFinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one scratch directory and one events list, so whatever the row before left
    // must go first, or an old backup or report would count for this row.
    for (const char* name : {kList, kBackup, kJournal, kDelivered, kUsers}) std::remove(name);
    events.clear();
    const UserRecord before = Record(1);
    const UserRecord after = Record(99);
    EXPECT_TRUE(doortest::WriteBytes(kUsers, RecordBytes(Record(0)) + RecordBytes(c.upgraded ? after : before)));
    if (c.list != nullptr) {
      EXPECT_TRUE(doortest::WriteBytes(kList, c.list));
    }
    if (c.backup != nullptr) {
      EXPECT_TRUE(doortest::WriteBytes(kBackup, c.backup));
    }
    if (c.delivered) {
      EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\n"));
    }

    const ListFiles files = ResolveListFiles(ListKind::Ten);
    Journal journal;
    journal.stage = c.stage;
    journal.kind = ListKind::Ten;
    journal.method = c.method;
    journal.oldLength = c.oldLength;
    if (c.stage == JournalStage::Merging) {
      ASSERT_EQ(platform::ResolveFileName(kDelivered, journal.fileName), 0);
      // The delivery being merged; a later one differs from it.
      EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\n"));
      // The size and print must be taken while the delivery being merged is on disk, before the
      // next lines replace or remove it. The later delivery, NEW0002, is also nine bytes long, so
      // the size agrees and only the print can tell the two apart.
      ASSERT_EQ(FingerprintFile(journal.fileName, journal.deliveredSize, journal.deliveredPrint), 0);
      if (c.newDelivery) {
        EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0002\r\n"));
      }
      if (!c.delivered) std::remove(kDelivered);
    } else {
      journal.id = "B";
      // A plain consume leaves the caller, the record number and the file name at their defaults.
      // With no user record to look at, recovery has no proof that B paid for anything and gives
      // it back.
      if (c.paying) {
        journal.callerName = "A CALLER";
        journal.userRecord = 1;
        journal.after = after;
        ASSERT_EQ(platform::ResolveFileName(kUsers, journal.fileName), 0);
      }
    }
    // The journal is written last because it needs the resolved name and the fingerprint gathered
    // above.
    ASSERT_EQ(WriteJournal(files, journal), 0);

    std::string where;
    EXPECT_EQ(RecoverListFiles(files, where), 0) << where;
    EXPECT_EQ(doortest::ReadBytes(kList), c.listAfter);
    EXPECT_FALSE(doortest::PathExists(kBackup));
    EXPECT_FALSE(doortest::PathExists(kJournal));
    EXPECT_FALSE(doortest::PathExists(kJournalTemp));
    // The delivered file outlives recovery in each row that has one: after an undone merge it
    // still has to be merged, and after a finished one it is a new delivery that nobody has read
    // yet.
    EXPECT_EQ(doortest::PathExists(kDelivered), c.delivered);
    // Recovery never writes the user file.
    EXPECT_EQ(doortest::ReadBytes(kUsers), RecordBytes(Record(0)) + RecordBytes(c.upgraded ? after : before));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(EventOf(events[0].what), c.event);
    if (c.stage != JournalStage::Merging) {
      EXPECT_EQ(events[0].id, "B");
      EXPECT_EQ(events[0].callerName, c.paying ? "A CALLER" : "");
    }
    // Settled once: a second look finds nothing to do.
    EXPECT_EQ(RecoverListFiles(files, where), 0);
    EXPECT_EQ(events.size(), 1u);
  }
}

// With no journal there is nothing to settle. The torn temporary goes, but the backup stays and is
// not put back over the list: a backup by itself does not show that a change was cut short.
TEST_F(ListRecovery, ALeftoverTemporaryIsDeletedAndNothingElseChanges) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nB\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kBackup, "OLD\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kJournalTemp, "torn"));
  std::string where;
  EXPECT_EQ(RecoverListFiles(ResolveListFiles(ListKind::Ten), where), 0);
  EXPECT_FALSE(doortest::PathExists(kJournalTemp));
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nB\r\n");
  EXPECT_EQ(doortest::ReadBytes(kBackup), "OLD\r\n");
  EXPECT_TRUE(events.empty());
}

// The list lacks B and the backup has it, and only the journal could say which is right. When it
// can't be read, recovery must return an error and leave all three files byte for byte as they
// were.
TEST_F(ListRecovery, ADamagedJournalChangesNothingAndNamesItself) {
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  Journal journal;
  journal.id = "B";
  ASSERT_EQ(WriteJournal(files, journal), 0);
  // One flipped byte in the middle of the record, and a record cut short.
  std::string bytes = doortest::ReadBytes(kJournal);
  // The first variant replaces the byte at offset 100 and keeps the length, so a check of the size
  // alone would not catch it; the second loses just its last byte.
  for (const std::string& damaged : {bytes.substr(0, 100) + "x" + bytes.substr(101), bytes.substr(0, bytes.size() - 1)}) {
    EXPECT_TRUE(doortest::WriteBytes(kJournal, damaged));
    EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nC\r\n"));
    EXPECT_TRUE(doortest::WriteBytes(kBackup, "A\r\nB\r\nC\r\n"));
    std::string where;
    EXPECT_NE(RecoverListFiles(files, where), 0);
    EXPECT_NE(where.find(kJournal), std::string::npos) << where;
    EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nC\r\n");
    EXPECT_EQ(doortest::ReadBytes(kBackup), "A\r\nB\r\nC\r\n");
    EXPECT_EQ(doortest::ReadBytes(kJournal), damaged);
  }
  EXPECT_TRUE(events.empty());
}

// Marks a written journal as Upgraded and reads it back. ReadJournal must still answer Present, so
// whatever it checks the record by has to hold after the stage changes, and every other field must
// come back as written.
TEST_F(ListRecovery, TheStageChangesInPlaceAndTheRecordStaysValid) {
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  Journal journal;
  journal.id = "1234567";
  journal.callerName = std::string(35, 'N');
  journal.userRecord = 7;
  journal.after = Record(42);
  ASSERT_EQ(platform::ResolveFileName(kUsers, journal.fileName), 0);
  ASSERT_EQ(WriteJournal(files, journal), 0);
  ASSERT_EQ(MarkJournalStage(files, JournalStage::Upgraded), 0);
  Journal read;
  uint16_t error = 0;
  ASSERT_EQ(ReadJournal(files, read, error), JournalState::Present);
  EXPECT_EQ(read.stage, JournalStage::Upgraded);
  EXPECT_EQ(read.id, journal.id);
  EXPECT_EQ(read.callerName, journal.callerName);
  EXPECT_EQ(read.userRecord, 7);
  EXPECT_EQ(read.fileName, journal.fileName);
  EXPECT_EQ(RecordBytes(read.after), RecordBytes(journal.after));
}

TEST_F(ListRecovery, AJournalStillFindsItsFilesAfterTheTreeIsMountedElsewhere) {
  // Another machine of the BBS may mount the door's tree at another place,
  // or the sysop restores it there: the journal names its files by the way
  // from its own directory, so the next start still finds them.
  ASSERT_EQ(mkdir("first", 0755), 0);
  ASSERT_EQ(mkdir("first/DOOR", 0755), 0);
  ASSERT_EQ(mkdir("first/DATA", 0755), 0);
  ASSERT_EQ(chdir("first/DOOR"), 0);
  const UserRecord after = Record(99);
  EXPECT_TRUE(doortest::WriteBytes("../DATA/USERS.DAT", RecordBytes(Record(0)) + RecordBytes(after)));
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nC\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kBackup, "A\r\nB\r\nC\r\n"));
  Journal journal;
  journal.id = "B";
  journal.callerName = "A CALLER";
  journal.userRecord = 1;
  journal.after = after;
  // Resolving gives the full name below "first", a path that no longer exists once the tree is
  // renamed. The journal therefore has to store the way ../DATA/USERS.DAT instead.
  ASSERT_EQ(platform::ResolveFileName("..\\DATA\\USERS.DAT", journal.fileName), 0);
  ASSERT_EQ(WriteJournal(ResolveListFiles(ListKind::Ten), journal), 0);

  ASSERT_EQ(chdir(path().c_str()), 0);
  ASSERT_EQ(rename("first", "second"), 0);
  ASSERT_EQ(chdir("second/DOOR"), 0);
  // The list files are resolved again from the new place, since names resolved earlier still lead
  // into "first". Read beside second/DOOR, the stored way now ends at second/DATA/USERS.DAT.
  const ListFiles moved = ResolveListFiles(ListKind::Ten);
  Journal read;
  uint16_t error = 0;
  ASSERT_EQ(ReadJournal(moved, read, error), JournalState::Present);
  EXPECT_EQ(platform::ShownName(read.fileName), path() + "/second/DATA/USERS.DAT");
  // The upgrade is found on the record there, so the ID stays spent.
  std::string where;
  EXPECT_EQ(RecoverListFiles(moved, where), 0) << where;
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nC\r\n");
  EXPECT_FALSE(doortest::PathExists(kBackup));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(EventOf(events[0].what), Event::KeptSpent);
  // The working directory belongs to the whole process, so the test goes back to the scratch
  // directory it began in.
  ASSERT_EQ(chdir(path().c_str()), 0);
}

// Works on names alone, so none of these paths has to exist. In the second row the shared part is
// /srv/bbs, so the way climbs two levels, out of morven and doors, and then goes down through
// rg/data. In the last row only the root is shared, and one step up is enough.
TEST(NamesFromBeside, APathFromARecordsDirectoryLeadsBackToTheFile) {
  const struct {
    const char* file;
    const char* beside;
    const char* way;
  } cases[] = {
      {"/srv/bbs/doors/morven/ZUNA10.TXT", "/srv/bbs/doors/morven/ACTIVE10.JNL", "ZUNA10.TXT"},
      {"/srv/bbs/rg/data/USERS.DAT", "/srv/bbs/doors/morven/ACTIVE10.JNL", "../../rg/data/USERS.DAT"},
      {"/srv/shared/lists/sub/ZUNA10.TXT", "/srv/shared/lists/ACTIVE10.JNL", "sub/ZUNA10.TXT"},
      {"/USERS.DAT", "/srv/ACTIVE10.JNL", "../USERS.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = platform::AsResolvedName(c.file);
    const std::string beside = platform::AsResolvedName(c.beside);
    // The two calls must be each other's inverse: the way made from a file and its neighbour, read
    // beside the same neighbour, gives the same resolved name again.
    EXPECT_EQ(platform::NameFromBeside(file, beside), c.way);
    EXPECT_EQ(platform::NameSeenFromBeside(c.way, beside), file);
  }
  // A record that kept the whole path still reads.
  EXPECT_EQ(platform::NameSeenFromBeside("/srv/bbs/USERS.DAT", platform::AsResolvedName("/elsewhere/ACTIVE10.JNL")),
            platform::AsResolvedName("/srv/bbs/USERS.DAT"));
}

}  // namespace
