// The journal of a change to a kind's list in progress (ACTIVE10.JNL,
// ACTIVE25.JNL), kept beside the list from before the first change until
// the change is final, so that the next start on any node can finish or
// undo it after a kill or a power cut.
//
// The journal is one fixed-layout block that proves itself: every byte
// that recovery acts on is covered by a check. It is written under a
// temporary name, put on disk, renamed into place and its directory put on
// disk, so a torn journal never stands under the real name. Its stage then
// changes in place, in a small area of its first sector with a check of
// its own that also seals it to the rest of the block. Stage and operation
// values lie far apart, so no flipped bit turns one into another. A
// journal that fails any check, that is cut short or too long, that is of
// the other kind than its list, or that is no regular file, is damaged and
// is never acted on.
//
// Every call answers 0 or a DOS error number and never stops the program:
// the exit handlers use them too.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/list_files.h"
#include "accounts/renegade_records.h"
#include "platform/dos_files.h"

// What the journal records.
enum class JournalOperation : uint8_t {
  Consume = 0xC3,  // an ID taken out of the list
  Merge = 0x3C,    // a delivered list added to the list
};

// How far the change got.
enum class JournalStage : uint8_t {
  Merging = 0x0F,    // a merge: the delivered list is being added
  Taken = 0x33,      // a consume: the ID is out of the new list; its upgrade is not begun
  Upgrading = 0x55,  // its log line is on disk; its upgrade may have reached the record
  Returning = 0x99,  // settled: the ID goes back to its list
  Spending = 0xAA,   // settled: the ID stays spent
};

// How a merge writes the list.
enum class MergeMethod : uint8_t {
  None = 0,
  Append = 1,   // at the end of the list, which is cut back to oldLength to undo it
  Rewrite = 2,  // a new list through the backup, for a list that holds a Ctrl-Z
};

struct Journal {
  JournalOperation operation = JournalOperation::Consume;
  JournalStage stage = JournalStage::Taken;
  ListKind kind = ListKind::Ten;
  MergeMethod method = MergeMethod::None;
  std::string id;          // the ID taken (1 to 7 characters)
  std::string callerName;  // who redeemed it (up to 35 characters)
  int32_t userRecord = -1;  // the caller's record; -1 for a consume that pays for nothing
  uint32_t oldLength = 0;   // a merge by appending: the list's length before it
  std::string fileName;     // resolved: USERS.DAT of a redemption, the delivered list of a merge
  // The delivered list of a merge as it was: its size and a checksum of its
  // first piece, so that a new delivery under the same name is never taken
  // for the one whose merge is to be undone.
  uint32_t deliveredSize = 0;
  uint32_t deliveredPrint = 0;
  UserRecord before{};  // the caller's record as the upgrade read it
  UserRecord after{};   // the caller's record as the upgrade writes it
  // A settled stage: where the log ended when the settling began, so that
  // its log line is written once, whatever stops it on the way.
  uint32_t logMark = 0;
  // 2, or 1 for a journal an earlier version of the door wrote: that one
  // kept no record as it was read, and its stage had no check.
  uint8_t version = 2;
  uint32_t checksum = 0;  // of the block, as written or read
};

// What a look at the journal found.
enum class JournalState : uint8_t { Absent, Present, Damaged };

// The size and the checksum of the first piece of a file, as a merge's
// journal keeps them.
uint16_t FingerprintFile(const std::string& name, uint32_t& size, uint32_t& print);

// Puts the journal in place (on disk, directory entry included). A link or
// a leftover at the temporary name is cleared first; the journal's own name
// must be free. With `kept`, the journal is left open there, for the marks
// of its stages; the caller closes it before the journal goes.
uint16_t WriteJournal(const ListFiles& files, Journal& journal, platform::DosHandle* kept = nullptr);
// Changes the stage in place, with the log mark of a settled stage, and
// puts it on disk: through the journal's handle when one is given (kept
// open from its writing), else by its name.
uint16_t MarkJournalStage(const ListFiles& files, Journal& journal, JournalStage stage, uint32_t logMark = 0,
                          platform::DosHandle kept = -1);
// Reads the journal, through no link. Damaged: `why` tells the sysop how,
// and error is the file error met, if any.
JournalState ReadJournal(const ListFiles& files, Journal& journal, uint16_t& error, std::string& why);
// Deletes the journal, whatever its mode, and puts its directory on disk;
// a journal that is not there is no error.
uint16_t DeleteJournal(const ListFiles& files);
