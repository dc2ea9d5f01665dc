// Reading a list's lines for the sysop's tools (morven --check and
// --report): the file streamed a block at a time and each line handed on
// with its first bytes and its length, so that a list of millions of lines
// costs no more memory than one block. Lines end as the door reads them (at
// a CR, a CR LF or a lone LF), a byte-order mark at the very start is passed
// over and a Ctrl-Z ends the data. Nothing is written, no lock is taken and
// no failure stops the program: it is answered.
//
// The entries of lines are compared as compact keys, so that the sets that
// find IDs standing twice hold 8 bytes an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

// One line as the walk hands it on.
struct ListLine {
  uint64_t number = 0;    // counted from 1
  std::string_view head;  // its first bytes, as many as the walk keeps
  size_t length = 0;      // the whole line's length, its line end left out
};

// A list's lines read one at a time, as WalkListLines reads them, for a
// caller that reads two files side by side.
struct ListLineReader {
  platform::DosHandle handle = -1;
  uint16_t error = 0;     // the first failed read's
  std::vector<char> block;
  size_t filled = 0;
  size_t next = 0;
  bool ended = false;     // the end of the data or a failed read
  bool afterCr = false;   // an LF next belongs to the line a CR ended
  bool markPassed = false;  // a byte-order mark can no longer stand next
};

// Opens the file to read its lines from byte `from` on; a byte-order mark
// is passed over only at the very start. Answers the open's or the seek's
// error.
uint16_t OpenListLines(ListLineReader& reader, const std::string& name, uint32_t from = 0);
// The next line: at most `kept` bytes of its head, its whole length, and
// whether a line end closed it (a last line may lack one). False when no
// line is left, or a read failed (then reader.error tells).
bool NextListLine(ListLineReader& reader, size_t kept, std::string& head, size_t& length, bool& whole);
// Closes the file; answers the first failed read's error, else the close's.
uint16_t CloseListLines(ListLineReader& reader);

// Reads the file (a DOS name or a resolved one) and gives `use` every line up
// to the end of its data, each with at most `kept` bytes of its head.
// Answers 0, or the error of the open or of a read; lines read before a
// failed read have been handed on.
uint16_t WalkListLines(const std::string& name, size_t kept, const std::function<void(const ListLine&)>& use);

// An entry (up to 7 bytes) as one number: its bytes from the top, its length
// in the lowest byte. Keys sort as their entries' bytes do.
uint64_t EntryKey(std::string_view entry);
// The entry of a key.
std::string KeyEntry(uint64_t key);
