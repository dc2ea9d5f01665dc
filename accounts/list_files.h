// The files of one kind of ID list, each name resolved once for the whole
// operation (platform/dos_files.h): the list where its link finally leads,
// and beside it the backup, the lock file and the record of the redemption
// or merge in progress, with that record's temporary name. Two door
// directories whose list links to one shared file therefore share one
// backup, one lock and one record too.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/id_lists.h"


// ACTIVE10.JNL or ACTIVE25.JNL.
std::string JournalFileName(ListKind kind);
// ACTIVE10.JNT or ACTIVE25.JNT.
std::string JournalTempName(ListKind kind);

// Resolves the list's name and puts the others beside it. A name that the
// file service refuses (two files whose names differ only in letter case)
// stops the program with a report that names both; nothing is changed.
ListFiles ResolveListFiles(ListKind kind);

// The same without the stop: 0, or the refusal's error.
uint16_t TryResolveListFiles(ListKind kind, ListFiles& files);

// Resolves any other name once, with the same refusal.
std::string ResolveOrStop(const std::string& dosName);
