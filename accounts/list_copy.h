// Reading and copying list files a block at a time: looking an ID up,
// copying a list's entries without one ID, finding where a list's data
// ends, and copying bytes as they are. Lines end at CR, CR LF or a lone
// LF, a Ctrl-Z ends the data, and every line written ends with CR LF.
//
// Every call here is one of a change that holds the kind's lock, or a look
// that takes none; the failures of the calls that answer an error are the
// caller's to weigh, every other failure is an unexpected file error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "accounts/list_files.h"
#include "common/text_files.h"
#include "platform/dos_files.h"

// The entry of a line: its first 7 characters.
std::string_view EntryOf(std::string_view line);

// True when the line's entry is the ID.
bool EntryIs(std::string_view line, std::string_view id);

// True when no line can hold the ID: it is empty, or holds a byte that
// ends a line or the data.
bool NoLineCanHold(std::string_view id);

// Looks through the open list for an entry equal to the ID, from the file
// position to the end of its data (a byte-order mark at its start passed
// over). Answers the file service's error, if any.
uint16_t FindIdInList(platform::DosHandle handle, std::string_view id, bool& found);

// The same for a named file: a file that is not there holds nothing.
uint16_t FindIdInFile(const std::string& name, std::string_view id, bool& found);

// Walks the plain lines (lines of at most `longest` characters, see
// list_blocks.h) at the start of the named file, past a byte-order mark:
// `use` gets each run of them as it stands. Answers where the first line
// that is not plain (or the end) stands, for the reading of single lines to
// go on from; reachedEnd, when given, tells whether that is the file's end,
// so that no reading is left.
uint32_t WalkPlainLines(const std::string& name, size_t longest, const std::string& where,
                        const std::function<void(const char*, size_t)>& use, bool* reachedEnd = nullptr);

// Copies the plain lines of at most 7 characters from the start of the
// named list to `to`, leaving out those whose entry is the ID and counting
// them in `removed`; answers where the line by line copy goes on from, and
// in reachedEnd whether that is the list's end.
uint32_t CopyPlainEntriesWithout(const std::string& from, TextWriter& to, std::string_view id, uint32_t& removed,
                                 const std::string& where, bool& reachedEnd);

// Writes the entry of every line of `from` that is not the ID to `to`;
// answers how many lines were left out.
uint32_t CopyEntriesWithout(TextReader& from, TextWriter& to, std::string_view id);

// True when the reader's data ended at a Ctrl-Z rather than the file's end.
bool StoppedAtMark(const TextReader& reader);

// Copies the reader's bytes from where its data ended (the mark) to the end
// of the file, unchanged, to `to` when given; answers whether any of them
// is data (anything but more marks and line ends).
bool CopyRest(TextReader& from, TextWriter* to);

// Where the list's data ends.
struct ListMark {
  bool exists = false;     // the list is there
  bool marked = false;     // it holds a Ctrl-Z
  bool dataAfter = false;  // anything but marks and line ends follows the first one
  uint32_t offset = 0;     // the first Ctrl-Z; the size when there is none
};

// Reads the list through once, as it is. A list that is there but refused
// stops the program: it must never be replaced by an empty one.
ListMark FindMark(const ListFiles& files);

// Copies bytes [start, end) of the named file to the writer as they are.
void CopyBytes(const std::string& from, uint32_t start, uint32_t end, TextWriter& to, const std::string& where);
