// The fuzz targets: each takes one input and checks the rules the door's
// code must keep for it, aborting when one is broken. The libFuzzer
// programs under fuzz/ call them, and so does the replay test of the kept
// inputs. Each answers 0, as libFuzzer wants.
#pragma once

#include <cstddef>
#include <cstdint>

// DOOR.SYS of the input's bytes, read into the door session.
int FuzzDropFile(const uint8_t* data, size_t size);
// A text file of the input's bytes, read line by line and appended to.
int FuzzTextFiles(const uint8_t* data, size_t size);
// The input as a number text, and the number and text operations beside it.
int FuzzTextNumber(const uint8_t* data, size_t size);
// An ID, an active list and a delivered list: consume, merge, consume.
int FuzzIdLists(const uint8_t* data, size_t size);
// A display file shown plain, as ANSI and as AVATAR to a remote caller.
int FuzzDisplay(const uint8_t* data, size_t size);
// Keys for the line editor, with its length and options.
int FuzzLineEditor(const uint8_t* data, size_t size);
// MORVEN.DAT, RENEGADE.DAT and USERS.DAT, and the account upgrade.
int FuzzRecords(const uint8_t* data, size_t size);
