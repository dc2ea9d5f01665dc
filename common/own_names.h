// The door's own names: the journals and their temporary names, the list
// backups, the lock files and the names a kept delivery takes. The door
// makes and removes what stands there, so nothing at one of them is ever
// reached through a symbolic link: a link found at one was never the
// door's, and it is removed, with a report for the sysop, rather than
// followed to wherever it points.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"

// What stands at the name, a link not followed; a link is first removed
// and reported, so the answer is never Link. Answers 0 or the file error
// met looking or removing.
uint16_t ClearLinkAt(const char* name, platform::NameKind& kind);

// After a call on the name was refused: removes a link that stands there,
// with its report, so that the call can be made again; `removed` tells
// whether there was one. Answers 0 or the file error met looking or removing.
uint16_t RemoveLinkAt(const char* name, bool& removed);

// Makes a new empty file at the name, open for reading and writing,
// removing a link that stands there first: error 80 when anything else
// stands there.
uint16_t CreateOwnFile(const char* name, platform::DosHandle& handle);

// Removes the name when something stands there, whatever the file's mode;
// a name where nothing stands is no error.
uint16_t RemoveOwnFile(const char* name);
