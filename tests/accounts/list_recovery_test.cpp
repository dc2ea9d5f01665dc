// Settling what a journal records, for each state that a kill or a power
// cut can leave: each case is the files as they stand, and what the list,
// the backup and the delivered file must be afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "accounts/list_files.h"
#include "accounts/little_endian.h"
#include "accounts/list_recovery.h"
#include "accounts/recovery_reports.h"
#include "accounts/list_journal.h"
#include "platform/dos_files.h"
#include "recovery_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tools/bbs_tree.h"

namespace {

// These names are relative, so they mean files in whatever directory is current. The tests run in
// the scratch directory that path() gives, and the one test that changes directory resolves its
// names anew after each move.
const char* const kList = "ACTIVE10.DAT";
const char* const kBackup = "ACTIVE10.BAK";
const char* const kJournal = "ACTIVE10.JNL";
const char* const kJournalTemp = "ACTIVE10.JNT";
const char* const kDelivered = "ZUNA10.TXT";
const char* const kUsers = "USERS.DAT";

using accounts_test::events;

// Two user records; record 1 is the caller's.
UserRecord Record(uint8_t grade) {
  // The braces zero every other field, so records that are later compared as raw bytes hold no
  // indeterminate ones. The 0x5A filler in the unused bytes makes their loss visible too, since
  // zeros there could not be told from bytes that were never copied.
  UserRecord user{};
  for (uint8_t& byte : user.unused6) byte = 0x5A;
  user.firstGrade = grade;
  return user;
}

using bbs_tree::RecordBytes;

// Settled work is reported into the shared events list, which grows until it is cleared. Tests
// that expect an exact count from settles in a loop therefore clear it at the start of each round.
class ListRecovery : public accounts_test::RecoveryTest {};

// The outcomes that the case tables name. None stands for any other kind of report, and as no case
// expects it, an unforeseen report fails the comparison instead of passing unnoticed.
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

// An absent file in the case table: the loop writes nothing for it, which differs from writing an
// empty file.
const char* const kNone = nullptr;

// The caller's record after an upgrade of `before`: what the journal's
// after-image holds.
UserRecord Upgraded(const UserRecord& before) {
  // Starting from a copy keeps the fields that the upgrade does not write equal in both images, so
  // before and after differ only in the two grades, the expiry date and the tally.
  UserRecord after = before;
  after.firstGrade = 99;
  after.secondGrade = 98;
  StoreLittleEndian(after.expiryDate, 1707868800u);
  // The tally is added to, not replaced: Before() holds 42, so the after-image holds 142.
  StoreLittleEndian(after.longTally, LittleEndianValue(before.longTally) + 100);
  return after;
}

// What USERS.DAT holds at the caller's record when the settle looks.
enum class Stored { AsRead, AsWritten, WrittenThenCredited, WrittenThenOtherLevel };

// AsRead gives the before-image untouched; the other three states start from the after-image and
// may change it further.
UserRecord StoredRecord(Stored stored, const UserRecord& before) {
  UserRecord record = stored == Stored::AsRead ? before : Upgraded(before);
  if (stored == Stored::WrittenThenCredited) {
    // A credit on top of the upgrade: 42 becomes 142 and then 147, so the stored record no longer
    // equals the after-image byte for byte, though its grades are still 99 and 98.
    StoreLittleEndian(record.longTally, LittleEndianValue(record.longTally) + 5);
  }
  if (stored == Stored::WrittenThenOtherLevel) {
    // The grades become 50 and 25, which match neither the before-image's 1 and 0 nor the
    // after-image's 99 and 98, while the tally stays at the upgraded 142.
    record.firstGrade = 50;
    record.secondGrade = 25;
  }
  return record;
}

// The tally starts at a value other than zero so that adding 100 and storing 100 give different
// records.
UserRecord Before() {
  UserRecord before = Record(1);
  StoreLittleEndian(before.longTally, 42);
  return before;
}

// Each round lays out the files, writes a journal that describes them, settles, and compares
// everything on disk and the one report. The order matters: the delivered file must be
// fingerprinted before it is replaced or removed, and the journal is written last.
TEST_F(ListRecovery, EachStateIsFinishedOrUndone) {
  // B is the ID that the journal says was taken. A consume thus ends in one of two lists: this one
  // when B is returned, or the one without it when B stays spent.
  const std::string full = "A\r\nB\r\nC\r\n";
  const std::string without = "A\r\nC\r\n";
  struct Case {
    const char* what;
    JournalStage stage;
    MergeMethod method;
    bool paying;          // a redemption with a user record (else a plain consume)
    Stored stored;        // the caller's record when the settle looks
    const char* list;     // before; nullptr: absent
    const char* backup;   // before; nullptr: absent
    bool delivered;       // the delivered file is there
    bool newDelivery;     // ...but it is a later delivery, not the one being merged
    // The list's length in bytes before an append began, to which an undone merge cuts it back.
    // With 6, "A\r\nB\r\nNEW0001\r\nNEW0" becomes "A\r\nB\r\n", dropping the whole new line and
    // the torn one together. The rewrite cases leave it 0 because they restore from the backup.
    uint32_t oldLength;
    std::string listAfter;  // "<missing>": no list at all
    Event event;
  };
  // The same text as full, as a pointer for the list and backup columns. The pointers in the table
  // must outlive the loop, which holds for literals and for without.c_str(), since that string is
  // constant and lives to the end of the test.
  const char* const kFull = "A\r\nB\r\nC\r\n";
  // In stage Taken the ID comes back even if the stored record looks upgraded. In stage Upgrading
  // the record decides: as read returns the ID, and anything else keeps it spent. A merge is
  // decided by the delivered file: if it is there and matches the journal's fingerprint the merge
  // is undone, and if it is gone or is another delivery the merge counts as finished.
  const Case cases[] = {
      {"taken, new list in part", JournalStage::Taken, MergeMethod::None, true, Stored::AsRead, "A\r\nC", kFull,
       false, false, 0, full, Event::Returned},
      {"taken, killed after the rename", JournalStage::Taken, MergeMethod::None, true, Stored::AsRead, kNone, kFull,
       false, false, 0, full, Event::Returned},
      {"taken, killed before the rename", JournalStage::Taken, MergeMethod::None, true, Stored::AsRead, kFull, kNone,
       false, false, 0, full, Event::Returned},
      {"taken: the record is not what decides, the upgrade was never begun", JournalStage::Taken, MergeMethod::None,
       true, Stored::AsWritten, without.c_str(), kFull, false, false, 0, full, Event::Returned},
      {"a consume that pays for nothing, not settled", JournalStage::Taken, MergeMethod::None, false, Stored::AsRead,
       "A\r\nC\r\n", kFull, false, false, 0, full, Event::Returned},
      {"upgrading, the record as read", JournalStage::Upgrading, MergeMethod::None, true, Stored::AsRead,
       "A\r\nC\r\n", kFull, false, false, 0, full, Event::Returned},
      {"upgrading, the record as written", JournalStage::Upgrading, MergeMethod::None, true, Stored::AsWritten,
       "A\r\nC\r\n", kFull, false, false, 0, without, Event::KeptSpent},
      {"upgrading, written and then credited by the BBS", JournalStage::Upgrading, MergeMethod::None, true,
       Stored::WrittenThenCredited, "A\r\nC\r\n", kFull, false, false, 0, without, Event::KeptSpent},
      {"upgrading, written and then changed again where the upgrade writes", JournalStage::Upgrading,
       MergeMethod::None, true, Stored::WrittenThenOtherLevel, "A\r\nC\r\n", kFull, false, false, 0, without,
       Event::KeptSpent},
      {"upgrading, backup gone: the cleaning up after the commit had begun", JournalStage::Upgrading,
       MergeMethod::None, true, Stored::AsWritten, "A\r\nC\r\n", kNone, false, false, 0, without, Event::KeptSpent},
      {"returning, the backup already back", JournalStage::Returning, MergeMethod::None, true, Stored::AsRead, kFull,
       kNone, false, false, 0, full, Event::Returned},
      {"spending, the backup already gone", JournalStage::Spending, MergeMethod::None, true, Stored::AsWritten,
       "A\r\nC\r\n", kNone, false, false, 0, without, Event::KeptSpent},
      {"appending, delivered there: cut back", JournalStage::Merging, MergeMethod::Append, false, Stored::AsRead,
       "A\r\nB\r\nNEW0001\r\nNEW0", kNone, true, false, 6, "A\r\nB\r\n", Event::MergeUndone},
      {"appending, delivered gone: done", JournalStage::Merging, MergeMethod::Append, false, Stored::AsRead,
       "A\r\nB\r\nNEW0001\r\n", kNone, false, false, 6, "A\r\nB\r\nNEW0001\r\n", Event::MergeFinished},
      {"appending, a later delivery under the name: done", JournalStage::Merging, MergeMethod::Append, false,
       Stored::AsRead, "A\r\nB\r\nNEW0001\r\n", kNone, true, true, 6, "A\r\nB\r\nNEW0001\r\n", Event::MergeFinished},
      {"appending, killed before the list was made", JournalStage::Merging, MergeMethod::Append, false,
       Stored::AsRead, kNone, kNone, true, false, 0, "<missing>", Event::MergeUndone},
      {"rewriting, delivered there: backup back", JournalStage::Merging, MergeMethod::Rewrite, false, Stored::AsRead,
       "A\r\nNEW0001\r\n", "A\r\n\x1Atail", true, false, 0, "A\r\n\x1Atail", Event::MergeUndone},
      {"rewriting, delivered gone: backup goes", JournalStage::Merging, MergeMethod::Rewrite, false, Stored::AsRead,
       "A\r\nNEW0001\r\n\x1Atail", "A\r\n\x1Atail", false, false, 0, "A\r\nNEW0001\r\n\x1Atail",
       Event::MergeFinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All rounds share one directory, so what the last case left must go first; otherwise a case
    // that wants an absent list or backup would find the previous one's.
    for (const char* name : {kList, kBackup, kJournal, kDelivered, kUsers}) std::remove(name);
    events.clear();
    const UserRecord before = Before();
    // Records count from zero: the journal's record 1 is the second one here. The first belongs to
    // someone else, so a settle that looked at the wrong record would see neither image.
    const std::string users = RecordBytes(Record(0)) + RecordBytes(StoredRecord(c.stored, before));
    EXPECT_TRUE(doortest::WriteBytes(kUsers, users));
    if (c.list != nullptr) {
      EXPECT_TRUE(doortest::WriteBytes(kList, c.list));
    }
    if (c.backup != nullptr) {
      EXPECT_TRUE(doortest::WriteBytes(kBackup, c.backup));
    }
    if (c.delivered) {
      EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\nNEW0002\r\n"));
    }

    const ListFiles files = ResolveListFiles(ListKind::Ten);
    Journal journal;
    journal.stage = c.stage;
    journal.kind = ListKind::Ten;
    journal.method = c.method;
    journal.oldLength = c.oldLength;
    // The journal's fileName has two uses: for a merge it is the delivered file, and for a
    // redemption that pays a caller it is the user file.
    if (c.stage == JournalStage::Merging) {
      journal.operation = JournalOperation::Merge;
      ASSERT_EQ(platform::ResolveFileName(kDelivered, journal.fileName), 0);
      // The delivery being merged; a later one differs from it.
      EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\nNEW0002\r\n"));
      // The journal must describe the delivery that was being merged, so its size and print are
      // taken while that file is in place. The later delivery written next is 9 bytes instead of
      // 18 and cannot match them.
      ASSERT_EQ(FingerprintFile(journal.fileName, journal.deliveredSize, journal.deliveredPrint), 0);
      if (c.newDelivery) {
        EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0003\r\n"));
      }
      // Only now may the file go; removed any earlier, there would be nothing to take the
      // fingerprint from.
      if (!c.delivered) std::remove(kDelivered);
    } else {
      journal.operation = JournalOperation::Consume;
      journal.id = "B";
      // A consume for no one leaves the caller's name, the record number, both images and the file
      // name at their defaults, so the settle has no record to look at and returns the ID.
      if (c.paying) {
        journal.callerName = "A CALLER";
        journal.userRecord = 1;
        journal.before = before;
        journal.after = Upgraded(before);
        ASSERT_EQ(platform::ResolveFileName(kUsers, journal.fileName), 0);
      }
    }
    ASSERT_EQ(WriteJournal(files, journal), 0);

    const Settlement settled = SettleListFiles(files);
    EXPECT_EQ(settled.error, 0) << settled.where;
    EXPECT_EQ(c.listAfter == "<missing>" ? std::string("<missing>") : doortest::ReadBytes(kList), c.listAfter);
    EXPECT_FALSE(doortest::PathExists(kBackup));
    EXPECT_FALSE(doortest::PathExists(kJournal));
    EXPECT_FALSE(doortest::PathExists(kJournalTemp));
    // A settle neither deletes nor creates the delivered file. After an undone merge it still
    // holds the entries that were cut off, and after a finished one a file under that name is a
    // later delivery that has yet to be merged.
    EXPECT_EQ(doortest::PathExists(kDelivered), c.delivered);
    // A settle never writes the user file.
    EXPECT_EQ(doortest::ReadBytes(kUsers), users);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(EventOf(events[0].what), c.event);
    if (c.stage != JournalStage::Merging) {
      EXPECT_EQ(events[0].id, "B");
      EXPECT_EQ(events[0].callerName, c.paying ? "A CALLER" : "");
      // A redemption put right gets its log line; a consume for no one none.
      EXPECT_EQ(events[0].logLine, c.paying);
    }
    // Settled once: a second look finds nothing to do.
    EXPECT_EQ(SettleListFiles(files).error, 0);
    EXPECT_EQ(events.size(), 1u);
  }
}

// The table above checks only which way an unclear record is settled. This test reads the report's
// text as well: with grades that match neither image the ID stays spent, and the report must tell
// the sysop to look at the record.
TEST_F(ListRecovery, AnUnclearRecordKeepsTheIdSpentAndSaysToCheckTheRecord) {
  const UserRecord before = Before();
  EXPECT_TRUE(doortest::WriteBytes(kUsers, RecordBytes(Record(0)) +
                                               RecordBytes(StoredRecord(Stored::WrittenThenOtherLevel, before))));
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nC\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kBackup, "A\r\nB\r\nC\r\n"));
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  // The kind, operation and method are not set here; the defaults of Journal already describe a
  // consume from the $10 list.
  Journal journal;
  journal.stage = JournalStage::Upgrading;
  journal.id = "B";
  journal.callerName = "A CALLER";
  journal.userRecord = 1;
  journal.before = before;
  journal.after = Upgraded(before);
  ASSERT_EQ(platform::ResolveFileName(kUsers, journal.fileName), 0);
  ASSERT_EQ(WriteJournal(files, journal), 0);
  EXPECT_EQ(SettleListFiles(files).error, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].what, RecoveryEventKind::IdKeptSpent);
  EXPECT_NE(events[0].text.find("Check that record"), std::string::npos) << events[0].text;
}

// Without a journal under its real name there is nothing to settle, however the other files look.
// The backup holds other contents than the list, so putting it back or deleting it would show.
TEST_F(ListRecovery, ALeftoverTemporaryIsDeletedAndNothingElseChanges) {
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nB\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kBackup, "OLD\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kJournalTemp, "torn"));
  EXPECT_EQ(SettleListFiles(ResolveListFiles(ListKind::Ten)).error, 0);
  EXPECT_FALSE(doortest::PathExists(kJournalTemp));
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nB\r\n");
  EXPECT_EQ(doortest::ReadBytes(kBackup), "OLD\r\n");
  EXPECT_TRUE(events.empty());
}

// A sound journal of a redemption taken from ACTIVE10.DAT, as bytes.
std::string TakenJournalBytes(ListKind kind = ListKind::Ten) {
  const std::string journalName = kind == ListKind::Ten ? kJournal : "ACTIVE25.JNL";
  Journal journal;
  journal.kind = kind;
  journal.id = "B";
  journal.callerName = "A CALLER";
  journal.userRecord = 1;
  journal.before = Before();
  journal.after = Upgraded(journal.before);
  // The callers take these bytes before they write USERS.DAT, so the name has to resolve without
  // the file being there.
  EXPECT_EQ(platform::ResolveFileName(kUsers, journal.fileName), 0);
  EXPECT_EQ(WriteJournal(ResolveListFiles(kind), journal), 0);
  const std::string bytes = doortest::ReadBytes(journalName);
  // The caller wants only the bytes; a sound journal left in place would be settled by the next
  // look at that list.
  std::remove(journalName.c_str());
  return bytes;
}

// The files a refused settle must leave as they were.
struct Beside {
  // This is the state in which a sound journal of stage Taken would have B returned: the list
  // lacks it and the backup has it. Any action on a refused journal therefore changes the list or
  // removes the backup.
  std::string list = "A\r\nC\r\n";
  std::string backup = "A\r\nB\r\nC\r\n";
  std::string users = RecordBytes(Record(0)) + RecordBytes(Before());

  void Write() const {
    EXPECT_TRUE(doortest::WriteBytes(kList, list));
    EXPECT_TRUE(doortest::WriteBytes(kBackup, backup));
    EXPECT_TRUE(doortest::WriteBytes(kUsers, users));
  }
  void ExpectUnchanged() const {
    EXPECT_EQ(doortest::ReadBytes(kList), list);
    EXPECT_EQ(doortest::ReadBytes(kBackup), backup);
    EXPECT_EQ(doortest::ReadBytes(kUsers), users);
  }
};

// One bit is flipped in every byte in turn, the stage area and the checksums included, so no byte
// of a journal may go unproved.
TEST_F(ListRecovery, AJournalWithAnyByteFlippedIsNeverActedOn) {
  const std::string sound = TakenJournalBytes();
  const Beside beside;
  beside.Write();
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  for (size_t at = 0; at < sound.size(); ++at) {
    std::string damaged = sound;
    // The flipped bit moves with the position: byte 0 loses or gains bit 0, byte 1 bit 1, and byte
    // 8 bit 0 again.
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
    ASSERT_TRUE(doortest::WriteBytes(kJournal, damaged));
    const Settlement settled = SettleListFiles(files);
    // A refusal must also leave the damaged journal as it was, byte for byte. The loop stops at
    // the first failure because a journal that was acted on may have changed the list and backup,
    // and later rounds would then say nothing.
    if (settled.error == 0 || doortest::ReadBytes(kJournal) != damaged) {
      ADD_FAILURE() << "byte " << at << " flipped: settled with " << settled.error << " at " << settled.where;
      break;
    }
  }
  // The journal damaged in the last round is still in place, so one more settle must refuse it
  // again and name it by its full path.
  EXPECT_NE(SettleListFiles(files).where.find(path() + "/" + kJournal), std::string::npos);
  beside.ExpectUnchanged();
  EXPECT_TRUE(events.empty());
}

TEST_F(ListRecovery, ADamagedOrForeignJournalRefusesItsListAndNamesItself) {
  const std::string sound = TakenJournalBytes();
  const std::string other = TakenJournalBytes(ListKind::TwentyFive);
  // The empty and the foreign file have a wrong length too, yet must be reported as no journal of
  // the door's; only a file that begins like one is told off for its length. The $25 journal is
  // sound in itself and is refused only because it lies under the $10 list's name.
  const struct {
    const char* what;
    std::string bytes;
    const char* cause;
  } cases[] = {
      {"cut short by a byte", sound.substr(0, sound.size() - 1), "bytes instead of"},
      {"a byte too long", sound + "x", "bytes instead of"},
      {"empty", "", "no journal of the door's"},
      {"a journal of the $25 list", other, "the $25 list"},
      {"some other file", "User Name    ID#\r\n", "no journal of the door's"},
  };
  const Beside beside;
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from fresh files, so a fault in one does not spread to the next.
    beside.Write();
    ASSERT_TRUE(doortest::WriteBytes(kJournal, c.bytes));
    const Settlement settled = SettleListFiles(files);
    EXPECT_NE(settled.error, 0);
    EXPECT_NE(settled.where.find(path() + "/" + kJournal), std::string::npos) << settled.where;
    EXPECT_NE(settled.where.find(c.cause), std::string::npos) << settled.where;
    EXPECT_EQ(doortest::ReadBytes(kJournal), c.bytes);
    beside.ExpectUnchanged();
  }
  EXPECT_TRUE(events.empty());
}

TEST_F(ListRecovery, OddFilesAtTheJournalsNamesAreNeverFollowedOrActedOn) {
  const Beside beside;
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  // A sound journal elsewhere, which a link at the journal's name leads to.
  const std::string sound = TakenJournalBytes();
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  ASSERT_TRUE(doortest::WriteBytes("elsewhere/ACTIVE10.JNL", sound));
  const struct {
    const char* what;
    // The entry is made only when its case is reached, since the cases share two names and could
    // not exist side by side.
    std::function<bool()> make;
    bool refused;  // else the odd entry is removed and the list stands as it is
  } cases[] = {
      {"a directory", [] { return mkdir(kJournal, 0755) == 0; }, true},
      {"a FIFO", [] { return mkfifo(kJournal, 0644) == 0; }, true},
      {"a link to a journal elsewhere", [] { return symlink("elsewhere/ACTIVE10.JNL", kJournal) == 0; }, false},
      {"a link to nowhere", [] { return symlink("elsewhere/none", kJournal) == 0; }, false},
      {"a link at the temporary name", [] { return symlink("elsewhere/ACTIVE10.JNL", kJournalTemp) == 0; }, false},
      {"a directory at the temporary name", [] { return mkdir(kJournalTemp, 0755) == 0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    beside.Write();
    events.clear();
    ASSERT_TRUE(c.make());
    const Settlement settled = SettleListFiles(files);
    if (c.refused) {
      EXPECT_NE(settled.error, 0);
      EXPECT_NE(settled.where.find(path() + "/"), std::string::npos) << settled.where;
    } else {
      EXPECT_EQ(settled.error, 0) << settled.where;
      struct stat st;
      // lstat looks at the name itself. A check that followed links would call a link to nowhere
      // absent even while it still stood there.
      EXPECT_NE(lstat(kJournal, &st), 0);
      EXPECT_NE(lstat(kJournalTemp, &st), 0);
    }
    // What a link led to is never touched.
    EXPECT_TRUE(doortest::ReadBytes("elsewhere/ACTIVE10.JNL") == sound);
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(doortest::PathExists("elsewhere/none"));
    beside.ExpectUnchanged();
    // Between them these calls clear whatever a case left, be it a directory, a FIFO or a link;
    // those that find nothing fail without harm, and their results are not needed.
    rmdir(kJournal);
    rmdir(kJournalTemp);
    std::remove(kJournal);
    std::remove(kJournalTemp);
  }
}

// Compares the bytes of one journal before and after two changes of stage, reads it back, and then
// moves its stage area into another journal to show that the two parts are bound together.
TEST_F(ListRecovery, TheStageChangesInPlaceSealedToItsJournal) {
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  Journal journal;
  journal.id = "1234567";
  // Seven characters of ID and 35 of name are the most that the layout in VersionOneJournal has
  // room for, at offsets 13 to 19 and 21 to 55.
  journal.callerName = std::string(35, 'N');
  journal.userRecord = 7;
  journal.before = Before();
  journal.after = Record(42);
  ASSERT_EQ(platform::ResolveFileName(kUsers, journal.fileName), 0);
  ASSERT_EQ(WriteJournal(files, journal), 0);
  const std::string taken = doortest::ReadBytes(kJournal);
  ASSERT_EQ(MarkJournalStage(files, journal, JournalStage::Upgrading), 0);
  ASSERT_EQ(MarkJournalStage(files, journal, JournalStage::Returning, 1234), 0);
  const std::string returning = doortest::ReadBytes(kJournal);
  // One write in the journal's first sector changed, nothing else.
  ASSERT_EQ(returning.size(), taken.size());
  // The stage area is the 11 bytes from 9 to 19, so everything from byte 20 on must be as it was
  // first written.
  for (size_t i = 20; i < taken.size(); ++i) ASSERT_EQ(returning[i], taken[i]) << "byte " << i;
  Journal read;
  uint16_t error = 0;
  std::string why;
  ASSERT_EQ(ReadJournal(files, read, error, why), JournalState::Present) << why;
  EXPECT_EQ(read.stage, JournalStage::Returning);
  EXPECT_EQ(read.logMark, 1234u);
  EXPECT_EQ(read.id, journal.id);
  EXPECT_EQ(read.callerName, journal.callerName);
  EXPECT_EQ(read.userRecord, 7);
  EXPECT_EQ(read.fileName, journal.fileName);
  EXPECT_EQ(RecordBytes(read.before), RecordBytes(journal.before));
  EXPECT_EQ(RecordBytes(read.after), RecordBytes(journal.after));
  // A stage area that was sealed for another journal does not prove this one.
  journal.id = "7654321";
  ASSERT_EQ(DeleteJournal(files), 0);
  ASSERT_EQ(WriteJournal(files, journal), 0);
  std::string other = doortest::ReadBytes(kJournal);
  // The graft puts bytes 9 to 19 from the journal of 1234567 into that of 7654321. Each part is
  // sound by itself, so only a seal that also covers the rest of the journal can tell that they do
  // not belong together.
  other.replace(9, 11, returning.substr(9, 11));
  ASSERT_TRUE(doortest::WriteBytes(kJournal, other));
  EXPECT_EQ(ReadJournal(files, read, error, why), JournalState::Damaged);
}

// The journal an earlier version of the door wrote: the same fields without
// the record as read, and a stage byte outside its checksum.
std::string VersionOneJournal(uint8_t stage, MergeMethod method, const std::string& fileName, const UserRecord& after,
                              uint32_t oldLength = 0, uint32_t deliveredSize = 0, uint32_t deliveredPrint = 0) {
  // The file name's field ends at 74 + 4096 = 4170 and the checksum takes the last 4 bytes from
  // 5737, which leaves 1567 bytes between them for the record. Fields that are not set below stay
  // zero.
  std::string block(5741, '\0');
  block.replace(0, 8, std::string("MORVJNL\x1a", 8));
  block[8] = 1;
  block[9] = static_cast<char>(stage);
  block[10] = 10;
  block[11] = static_cast<char>(method);
  if (method == MergeMethod::None) {
    // Texts are stored with their length in front: 1 and then B, and below 8 and then the eight
    // characters of the name.
    block[12] = 1;
    block[13] = 'B';
    block[20] = 8;
    block.replace(21, 8, "A CALLER");
    block[56] = 1;  // user record 1
  } else {
    // A merge has no user record; all four bytes set read as -1 in a signed field, so it cannot be
    // confused with record 0.
    block.replace(56, 4, "\xff\xff\xff\xff");
  }
  for (int i = 0; i < 4; ++i) {
    // Numbers are stored lowest byte first: an old length of 3 gives the bytes 3, 0, 0, 0 at 60 to
    // 63.
    block[60 + i] = static_cast<char>(oldLength >> (8 * i));
    block[64 + i] = static_cast<char>(deliveredSize >> (8 * i));
    block[68 + i] = static_cast<char>(deliveredPrint >> (8 * i));
  }
  // Only the low byte of the length is written and byte 73 stays zero, which is enough for names
  // shorter than 256 characters.
  block[72] = static_cast<char>(fileName.size());
  block.replace(74, fileName.size(), fileName);
  // The replacement has to be exactly as long as what it replaces, or the block would change its
  // length and the checksum would land in the wrong place.
  block.replace(74 + 4096, kUserRecordSize, RecordBytes(after));
  // CRC-32 of everything but the stage byte and the checksum itself.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < block.size() - 4; ++i) {
    // The stage byte is not skipped but counted as zero: its eight shifts still take place, so the
    // sum is the same for stages 1, 2 and 3, yet differs from one that leaves the byte out.
    crc ^= i == 9 ? 0 : static_cast<uint8_t>(block[i]);
    // The subtraction turns the lowest bit into a mask, all ones for 1 and zero for 0, so the
    // polynomial is applied only when a set bit is shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  for (int i = 0; i < 4; ++i) block[block.size() - 4 + i] = static_cast<char>(crc >> (8 * i));
  return block;
}

// This layout has no image of the record as read, so the stored record is compared with the
// after-image alone: if it carries the upgrade the ID stays spent, otherwise it is returned. All
// three stage bytes must give the same answer.
TEST_F(ListRecovery, AJournalOfTheEarlierVersionIsSettledByTheRecordWhateverItsStageByteSays) {
  const ListFiles files = ResolveListFiles(ListKind::Ten);
  const UserRecord after = Upgraded(Before());
  for (const bool upgraded : {false, true}) {
    // Its stages were 1 to 3; a flipped stage byte must not turn a
    // redemption into a merge.
    for (const uint8_t stage : {1, 2, 3}) {
      SCOPED_TRACE(std::string(upgraded ? "upgraded" : "not upgraded") + ", stage byte " + std::to_string(stage));
      events.clear();
      EXPECT_TRUE(doortest::WriteBytes(kUsers, RecordBytes(Record(0)) + RecordBytes(upgraded ? after : Before())));
      EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nC\r\n"));
      EXPECT_TRUE(doortest::WriteBytes(kBackup, "A\r\nB\r\nC\r\n"));
      // The method byte at offset 11 lies under the checksum and says None in each of these, even
      // for stage 3, which the merge below uses.
      EXPECT_TRUE(doortest::WriteBytes(kJournal, VersionOneJournal(stage, MergeMethod::None, "USERS.DAT", after)));
      const Settlement settled = SettleListFiles(files);
      EXPECT_EQ(settled.error, 0) << settled.where;
      EXPECT_EQ(doortest::ReadBytes(kList), upgraded ? "A\r\nC\r\n" : "A\r\nB\r\nC\r\n");
      EXPECT_FALSE(doortest::PathExists(kBackup));
      EXPECT_FALSE(doortest::PathExists(kJournal));
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(EventOf(events[0].what), upgraded ? Event::KeptSpent : Event::Returned);
    }
  }
  // A merge of that version, its delivered list still there: undone.
  events.clear();
  EXPECT_TRUE(doortest::WriteBytes(kDelivered, "NEW0001\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nNEW0001\r\n"));
  uint32_t size = 0;
  uint32_t print = 0;
  std::string delivered;
  ASSERT_EQ(platform::ResolveFileName(kDelivered, delivered), 0);
  // The fingerprint needs the resolved name, while the journal itself is given the bare one.
  ASSERT_EQ(FingerprintFile(delivered, size, print), 0);
  // The old length is 3, the bytes of "A\r\n", so undoing the append cuts off NEW0001, and the
  // delivered file stays.
  EXPECT_TRUE(doortest::WriteBytes(kJournal, VersionOneJournal(3, MergeMethod::Append, kDelivered, UserRecord{}, 3,
                                                                size, print)));
  EXPECT_EQ(SettleListFiles(files).error, 0);
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\n");
  EXPECT_TRUE(doortest::PathExists(kDelivered));
}

TEST_F(ListRecovery, AJournalStillFindsItsFilesAfterTheTreeIsMountedElsewhere) {
  // Another machine of the BBS may mount the door's tree at another place,
  // or the sysop restores it there: the journal names its files by the way
  // from its own directory, so the next start still finds them.
  ASSERT_EQ(mkdir("first", 0755), 0);
  ASSERT_EQ(mkdir("first/DOOR", 0755), 0);
  ASSERT_EQ(mkdir("first/DATA", 0755), 0);
  // The list, backup and journal are made in DOOR and the user file in DATA beside it, so the way
  // between them goes up one directory and down again.
  ASSERT_EQ(chdir("first/DOOR"), 0);
  const UserRecord after = Record(99);
  EXPECT_TRUE(doortest::WriteBytes("../DATA/USERS.DAT", RecordBytes(Record(0)) + RecordBytes(after)));
  EXPECT_TRUE(doortest::WriteBytes(kList, "A\r\nC\r\n"));
  EXPECT_TRUE(doortest::WriteBytes(kBackup, "A\r\nB\r\nC\r\n"));
  Journal journal;
  journal.stage = JournalStage::Upgrading;
  journal.id = "B";
  journal.callerName = "A CALLER";
  journal.userRecord = 1;
  journal.before = Record(1);
  journal.after = after;
  ASSERT_EQ(platform::ResolveFileName("..\\DATA\\USERS.DAT", journal.fileName), 0);
  ASSERT_EQ(WriteJournal(ResolveListFiles(ListKind::Ten), journal), 0);

  // The names first and second are relative to the scratch directory, so the test has to step out
  // before it can rename.
  ASSERT_EQ(chdir(path().c_str()), 0);
  // After the rename no file exists under the old absolute path; a journal that held that path
  // could not find the user file.
  ASSERT_EQ(rename("first", "second"), 0);
  ASSERT_EQ(chdir("second/DOOR"), 0);
  // The names are resolved again from the new place, because those used for writing the journal
  // point into the old one.
  const ListFiles moved = ResolveListFiles(ListKind::Ten);
  Journal read;
  uint16_t error = 0;
  std::string why;
  ASSERT_EQ(ReadJournal(moved, read, error, why), JournalState::Present) << why;
  EXPECT_EQ(platform::ShownName(read.fileName), path() + "/second/DATA/USERS.DAT");
  // The upgrade is found on the record there, so the ID stays spent.
  const Settlement settled = SettleListFiles(moved);
  EXPECT_EQ(settled.error, 0) << settled.where;
  EXPECT_EQ(doortest::ReadBytes(kList), "A\r\nC\r\n");
  EXPECT_FALSE(doortest::PathExists(kBackup));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(EventOf(events[0].what), Event::KeptSpent);
  ASSERT_EQ(chdir(path().c_str()), 0);
}

// This works on names alone: none of these paths needs to exist, so the test uses no scratch
// directory.
TEST(NamesFromBeside, APathFromARecordsDirectoryLeadsBackToTheFile) {
  // The way climbs from the record's directory to the last directory both paths share and goes
  // down from there. From /srv/bbs/doors/morven to /srv/bbs/rg/data the shared part is /srv/bbs,
  // hence two steps up and then rg/data.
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
    EXPECT_EQ(platform::NameFromBeside(file, beside), c.way);
    // Reading the way back from the same place must give the very name it was made from.
    EXPECT_EQ(platform::NameSeenFromBeside(c.way, beside), file);
  }
  // A record that kept the whole path still reads.
  EXPECT_EQ(platform::NameSeenFromBeside("/srv/bbs/USERS.DAT", platform::AsResolvedName("/elsewhere/ACTIVE10.JNL")),
            platform::AsResolvedName("/srv/bbs/USERS.DAT"));
}

}  // namespace
