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

// One line as the walk hands it on.
struct ListLine {
  uint64_t number = 0;    // counted from 1
  std::string_view head;  // its first bytes, as many as the walk keeps
  size_t length = 0;      // the whole line's length, its line end left out
};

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
