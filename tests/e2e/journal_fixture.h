// A journal as a redemption leaves it beside its list when the door is
// killed in the middle, written by the door's own journal writer into a
// test BBS: the list without the ID, the old list as the backup, and the
// journal at the stage given.
#pragma once

#include <string>

#include "accounts/list_journal.h"
#include "platform/dos_files.h"
#include "tests/support/bbs_files.h"

namespace e2e {

inline bool WriteKilledRedemption(const doortest::TestBbs& bbs, ListKind kind, const std::string& id,
                                  JournalStage stage, const std::string& listBefore, const std::string& listAfter) {
  const std::string stem = kind == ListKind::Ten ? "ACTIVE10" : "ACTIVE25";
  ListFiles files;
  files.kind = kind;
  files.list = platform::AsResolvedName(bbs.DoorFile(stem + ".DAT"));
  files.backup = platform::AsResolvedName(bbs.DoorFile(stem + ".BAK"));
  files.lock = platform::AsResolvedName(bbs.DoorFile(stem + ".LCK"));
  files.journal = platform::AsResolvedName(bbs.DoorFile(stem + ".JNL"));
  files.journalTemp = platform::AsResolvedName(bbs.DoorFile(stem + ".JNT"));
  Journal journal;
  journal.operation = JournalOperation::Consume;
  journal.stage = stage;
  journal.kind = kind;
  journal.id = id;
  journal.callerName = doortest::TestUserNames().at(1);
  journal.userRecord = 1;
  journal.fileName = platform::AsResolvedName(bbs.UsersDat());
  journal.before = bbs.Users().at(1);
  journal.after = journal.before;
  journal.after.firstGrade = 99;
  return doortest::WriteBytes(bbs.DoorFile(stem + ".BAK"), listBefore) &&
         doortest::WriteBytes(bbs.DoorFile(stem + ".DAT"), listAfter) && WriteJournal(files, journal) == 0;
}

// A merge of ZUNA10.TXT as a node leaves it when killed while appending:
// the journal records the list's length as `oldLength`, and the list
// stands as `listNow`.
inline bool WriteKilledMerge(const doortest::TestBbs& bbs, uint32_t oldLength, const std::string& delivered,
                             const std::string& listNow) {
  ListFiles files;
  files.kind = ListKind::Ten;
  files.list = platform::AsResolvedName(bbs.DoorFile("ACTIVE10.DAT"));
  files.backup = platform::AsResolvedName(bbs.DoorFile("ACTIVE10.BAK"));
  files.lock = platform::AsResolvedName(bbs.DoorFile("ACTIVE10.LCK"));
  files.journal = platform::AsResolvedName(bbs.DoorFile("ACTIVE10.JNL"));
  files.journalTemp = platform::AsResolvedName(bbs.DoorFile("ACTIVE10.JNT"));
  if (!doortest::WriteBytes(bbs.DoorFile("ZUNA10.TXT"), delivered) ||
      !doortest::WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), listNow)) {
    return false;
  }
  Journal journal;
  journal.operation = JournalOperation::Merge;
  journal.stage = JournalStage::Merging;
  journal.kind = ListKind::Ten;
  journal.method = MergeMethod::Append;
  journal.oldLength = oldLength;
  journal.fileName = platform::AsResolvedName(bbs.DoorFile("ZUNA10.TXT"));
  return FingerprintFile(journal.fileName, journal.deliveredSize, journal.deliveredPrint) == 0 &&
         WriteJournal(files, journal) == 0;
}

}  // namespace e2e
