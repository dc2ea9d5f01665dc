// Lists read a large block at a time. Most lists and delivered lists are
// nothing but lines of a few characters ending in CR LF, already as the
// door writes them; such a run of lines is checked in one sweep and copied
// as it is, and only the rest goes through the reading of single lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Bytes taken from a list at once.
constexpr uint16_t kListBlockSize = 61440;

// True when the bytes are whole lines, each ending in CR LF and holding at
// most `longest` characters, none of them a CR, an LF or a Ctrl-Z. Such
// lines read and write back unchanged.
bool LinesArePlain(const char* bytes, size_t size, size_t longest);

// True when a byte of a to z is among the bytes.
bool HoldsLowerCase(const char* bytes, size_t size);

// Where the last LF of the bytes is, plus one; 0 when there is none.
size_t EndOfLastLine(const char* bytes, size_t size);

// The first place at or after `from` where the ID starts a line of plain
// lines (see LinesArePlain) and is its whole entry: the line's first 7
// characters, or the whole line when shorter. `size` when there is none.
size_t FindPlainEntry(const char* bytes, size_t size, size_t from, std::string_view id);
