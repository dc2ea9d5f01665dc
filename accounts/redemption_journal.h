// The record of a redemption or a merge in progress, kept beside its list
// (ACTIVE10.JNL, ACTIVE25.JNL) from before the first change to the list
// until the change is final, so that the next start on any node can finish
// or undo it after a kill or a power cut.
//
// The record is one fixed-layout block with a checksum. It is written under
// a temporary name, put on disk, renamed into place and its directory put on
// disk, so that a torn record never stands under the real name. Its stage
// then changes in place, by a single byte that the checksum leaves out.
//
// Every call answers 0 or a DOS error number and never stops the program:
// the exit handlers use them too.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/list_files.h"
#include "accounts/renegade_records.h"

enum class JournalStage : uint8_t {
  Taken = 1,     // the ID is out of the new list; its upgrade may not be on disk
  Upgraded = 2,  // the upgrade is on disk (or the consume needs none): only cleaning up is left
  Merging = 3,   // a delivered list is being merged into the list
};

// How a merge writes the list.
enum class MergeMethod : uint8_t {
  None = 0,
  Append = 1,   // at the end of the list, which is cut back to oldLength to undo it
  Rewrite = 2,  // a new list through the backup, for a list that holds a Ctrl-Z
};

struct Journal {
  JournalStage stage = JournalStage::Taken;
  ListKind kind = ListKind::Ten;
  MergeMethod method = MergeMethod::None;
  std::string id;          // the ID taken (up to 7 characters)
  std::string callerName;  // who redeemed it (up to 35 characters)
  int32_t userRecord = -1;  // the caller's record; -1 for a consume that pays for nothing
  uint32_t oldLength = 0;   // a merge by appending: the list's length before it
  std::string fileName;     // resolved: USERS.DAT of a redemption, the delivered list of a merge
  // The delivered list of a merge as it was: its size and a checksum of its
  // first piece, so that a new delivery under the same name is never taken
  // for the one whose merge is to be undone.
  uint32_t deliveredSize = 0;
  uint32_t deliveredPrint = 0;
  UserRecord after{};       // the caller's record as the upgrade writes it
};

// What a look at the journal found.
enum class JournalState : uint8_t { Absent, Present, Damaged };

// The size and the checksum of the first piece of a file, as a merge's
// journal keeps them.
uint16_t FingerprintFile(const std::string& name, uint32_t& size, uint32_t& print);

uint16_t WriteJournal(const ListFiles& files, const Journal& journal);
uint16_t MarkJournalStage(const ListFiles& files, JournalStage stage);
// Reads the journal; error is the file error met, if any (then the state
// is Damaged).
JournalState ReadJournal(const ListFiles& files, Journal& journal, uint16_t& error);
// Deletes the journal and puts its directory on disk.
uint16_t DeleteJournal(const ListFiles& files);
