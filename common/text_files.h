// Text files as the door keeps them: a line ends at a CR, at a CR LF pair,
// or at a lone LF (delivered lists made on Linux end their lines that way);
// a Ctrl-Z (1Ah) ends the data. A UTF-8 byte-order mark (EF BB BF) at the
// very start, which Windows editors put there, is no part of the data: it
// is skipped on reading, so the first line is whole. Every line written ends with CR LF, and no
// Ctrl-Z is written. Reading and writing go through a small buffer, so a file
// of any size is streamed, never held whole.
//
// Opens report their failure to the caller; every later failure is an
// unexpected file error and stops the program, naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

// Bytes held between the file and the lines.
constexpr uint16_t kTextBufferSize = 8192;
// Names kept for error reports, cut as the file service cuts them.
constexpr int kTextNameLength = 79;

// A text file open for reading, line by line.
struct TextReader {
  platform::DosHandle handle = -1;
  uint16_t filled = 0;        // bytes in the buffer
  uint16_t next = 0;          // the next byte to hand out
  bool ended = false;         // end of the file or a Ctrl-Z reached
  bool skipLineFeed = false;  // the last line ended at a CR: an LF next belongs to it
  bool begun = false;         // the file's first bytes have been read
  uint32_t bytesLeft = UINT32_MAX;  // of the file, this many more are read at most
  char name[kTextNameLength + 1] = {};
  char buffer[kTextBufferSize] = {};
};

// Opens the file read-only in compatibility mode. The caller tests the
// result; on failure the reader stays closed.
uint16_t OpenTextForReading(TextReader& reader, const char* name);

// The next line without its line end; false when no line is left. A last
// line without a line end is a line; after a final line end there is no
// further empty line. With cutAt255 the first 255 characters are kept and
// the rest of the line is skipped.
bool ReadTextLine(TextReader& reader, std::string& line, bool cutAt255 = false);

void CloseTextReader(TextReader& reader);

// Reads no more than the first `bytes` bytes of the file from now on: what
// follows reads as the end of the data. For files that need not be whole,
// such as a drop file that a link may point at /dev/zero.
void LimitTextReader(TextReader& reader, uint32_t bytes);

// A text file open for writing at its end.
struct TextWriter {
  platform::DosHandle handle = -1;
  uint16_t filled = 0;        // bytes waiting in the buffer
  bool lastLineOpen = false;  // the data so far is not empty and does not end with CR or LF
  char name[kTextNameLength + 1] = {};
  char buffer[kTextBufferSize] = {};
};

// Opens the file read/write in compatibility mode to add to it. The caller
// tests the result. When its last 128 bytes (all of it when shorter) hold a
// Ctrl-Z, the file is cut at the first one of them so that the new text
// takes its place; otherwise writing starts at the end. Every write goes
// at the file's end as it stands on disk then, so that nodes on machines
// that share the file never write over each other's lines. Data that is
// only a byte-order mark counts as empty, with no line left open.
uint16_t OpenTextForAppending(TextWriter& writer, const char* name);

// Whether the file can be opened to add to it and OpenTextForAppending
// would change nothing there (ready): it holds data, and no Ctrl-Z in its
// last 128 bytes. Answers the open's error, for the caller to test; only
// looks, and never stops the program.
uint16_t TextReadyForAppending(const char* name, bool& ready);

// Creates a new empty file in place of any of that name.
void CreateTextFile(TextWriter& writer, const char* name);

// Text as it is, without a line end.
void WriteTextPiece(TextWriter& writer, std::string_view text);
// Text as it is, written straight to the file in pieces as large as the
// file service takes rather than through the buffer: for long runs of
// lines copied as they are.
void WriteTextBlock(TextWriter& writer, std::string_view text);
// Text followed by CR LF.
void WriteTextLine(TextWriter& writer, std::string_view text);
// Writes what is buffered to the file, without waiting for the disk.
void FlushTextFile(TextWriter& writer, std::string_view where);
// Writes what is buffered and puts the file's data on disk.
void CommitTextFile(TextWriter& writer, std::string_view where);
// Writes what is buffered and closes the file.
void CloseTextWriter(TextWriter& writer);
