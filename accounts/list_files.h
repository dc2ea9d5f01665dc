// The files of the subscription ID lists, by kind: ACTIVE10.DAT and
// ACTIVE25.DAT hold the IDs that may still be redeemed, one per line, and
// beside each stand the files of a change in progress (its backup and its
// journal) and the lock file that serialises changes between nodes.
//
// Each name is resolved once for a whole operation (platform/dos_files.h):
// the list where its link finally leads, and the others beside that target,
// so that two door directories whose lists link to one shared file share
// its backup, its journal and its lock too. The backup, the journal, its
// temporary name and the lock are the door's own names (common/own_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bounded_text.h"

// The kind of subscription a list holds: the $10 kind or the $25 kind.
enum class ListKind : uint8_t {
  Ten = 10,
  TwentyFive = 25,
};

// An ID as the caller typed it.
using SubscriptionId = BoundedText<7>;

// An entry is the first 7 characters of a line.
constexpr size_t kEntryLength = 7;

// ACTIVE10.DAT or ACTIVE25.DAT.
std::string ListFileName(ListKind kind);
// ACTIVE10.BAK or ACTIVE25.BAK: the old list while a change rewrites it.
std::string BackupFileName(ListKind kind);
// ACTIVE10.LCK or ACTIVE25.LCK: carries the lock of the kind.
std::string LockFileName(ListKind kind);
// ACTIVE10.JNL or ACTIVE25.JNL: the record of a change in progress.
std::string JournalFileName(ListKind kind);
// ACTIVE10.JNT or ACTIVE25.JNT: the journal while it is written.
std::string JournalTempName(ListKind kind);
// ZUNA10.TXT or ZUNA25.TXT: the delivered list of the kind.
std::string DeliveredFileName(ListKind kind);
// ZUNA10.EOF from ZUNA10.TXT: where a delivered list with entries after its
// Ctrl-Z is kept once the part before the mark is merged; then .E01 to .E99
// when that name is taken.
std::string KeptDeliveredName(std::string_view deliveredName, int attempt);
// "$10" or "$25".
std::string AmountText(ListKind kind);

// The files of one kind, resolved.
struct ListFiles {
  ListKind kind = ListKind::Ten;
  std::string list;         // ACTIVE10.DAT, where its link finally leads
  std::string backup;       // ACTIVE10.BAK beside it
  std::string lock;         // ACTIVE10.LCK beside it
  std::string journal;      // ACTIVE10.JNL beside it
  std::string journalTemp;  // ACTIVE10.JNT, while a journal is written
};

// Resolves the list's name and puts the others beside it. A name that the
// file service refuses (two files whose names differ only in letter case)
// stops the program with a report that names both; nothing is changed.
ListFiles ResolveListFiles(ListKind kind);

// The same without the stop: 0, or the refusal's error.
uint16_t TryResolveListFiles(ListKind kind, ListFiles& files);

// Puts the backup, the lock file and the journal's names beside the resolved
// list of files.kind.
void PlaceBesideList(ListFiles& files);

// Resolves any other name once, with the same refusal.
std::string ResolveOrStop(const std::string& dosName);

// The host path of a resolved name, for reports.
std::string PathOf(const std::string& resolved);
