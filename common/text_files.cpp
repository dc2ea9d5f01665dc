// Reading and appending text files through the file service, a buffer at a
// time.
#include "common/text_files.h"

#include <cstring>

#include "common/file_checks.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"

namespace {

constexpr char kCtrlZ = 0x1A;
// How much of a file's end is searched for a Ctrl-Z before appending.
constexpr uint32_t kAppendTail = 128;

// Keeps the file's name for error reports.
void KeepName(char (&kept)[kTextNameLength + 1], const char* name) {
  const size_t size = strnlen(name, kTextNameLength);
  std::memcpy(kept, name, size);
  kept[size] = '\0';
}

// The UTF-8 byte-order mark.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr uint16_t kByteOrderMarkSize = 3;

// True when the bytes begin with the byte-order mark.
bool StartsWithMark(const char* bytes, uint32_t size) {
  return size >= kByteOrderMarkSize && std::memcmp(bytes, kByteOrderMark, kByteOrderMarkSize) == 0;
}

// True when the reader has a byte to hand out, reading the next buffer when
// the last one is used up. A mark at the start of the file is passed over
// (a file's first read fills the buffer, so it holds the whole mark).
bool FillReader(TextReader& reader) {
  while (!reader.ended && reader.next >= reader.filled) {
    uint16_t done = 0;
    const uint16_t wanted =
        reader.bytesLeft < kTextBufferSize ? static_cast<uint16_t>(reader.bytesLeft) : kTextBufferSize;
    if (wanted > 0) {
      CheckFile(platform::Files().Read(reader.handle, reader.buffer, wanted, done), reader.name);
    }
    reader.bytesLeft -= done;
    reader.filled = done;
    reader.next = 0;
    if (done == 0) reader.ended = true;
    if (!reader.begun && StartsWithMark(reader.buffer, done)) reader.next = kByteOrderMarkSize;
    reader.begun = true;
  }
  return !reader.ended;
}

// The first byte at or after `from` that ends a line or the data, or `to`.
uint16_t FindStop(const char* buffer, uint16_t from, uint16_t to) {
  while (from < to && buffer[from] != '\r' && buffer[from] != '\n' && buffer[from] != kCtrlZ) ++from;
  return from;
}

// Writes the buffered bytes; a short write is a disk that is full.
void FlushWriter(TextWriter& writer, std::string_view where) {
  if (writer.filled == 0) return;
  uint16_t done = 0;
  CheckFile(platform::Files().Write(writer.handle, writer.buffer, writer.filled, done), where);
  if (done != writer.filled) StopOnFileError(platform::kDosWriteFault, where);
  writer.filled = 0;
}

// Reads up to count bytes at offset, as many as the file has.
uint16_t ReadAt(platform::DosHandle handle, uint32_t offset, char* data, uint16_t count, const char* where) {
  SeekFile(handle, offset, where);
  uint16_t got = 0;
  while (got < count) {
    uint16_t done = 0;
    CheckFile(platform::Files().Read(handle, data + got, static_cast<uint16_t>(count - got), done), where);
    if (done == 0) break;
    got = static_cast<uint16_t>(got + done);
  }
  return got;
}

}  // namespace

uint16_t OpenTextForReading(TextReader& reader, const char* name) {
  reader = TextReader{};
  KeepName(reader.name, name);
  platform::DosHandle handle = -1;
  const uint16_t error =
      platform::Files().Open(name, platform::kOpenRead | platform::kShareCompatibility, handle);
  if (error == platform::kDosOk) reader.handle = handle;
  return error;
}

bool ReadTextLine(TextReader& reader, std::string& line, bool cutAt255) {
  line.clear();
  if (reader.handle < 0) return false;
  if (reader.skipLineFeed) {
    reader.skipLineFeed = false;
    if (FillReader(reader) && reader.buffer[reader.next] == '\n') ++reader.next;
  }
  if (!FillReader(reader)) return false;
  if (reader.buffer[reader.next] == kCtrlZ) {
    reader.ended = true;
    return false;
  }

  // From here on there is a line, even when the data ends before its end.
  while (FillReader(reader)) {
    const uint16_t stop = FindStop(reader.buffer, reader.next, reader.filled);
    size_t take = stop - reader.next;
    if (cutAt255 && line.size() + take > static_cast<size_t>(kMaxTextLength)) {
      take = static_cast<size_t>(kMaxTextLength) - line.size();
    }
    line.append(reader.buffer + reader.next, take);
    reader.next = stop;
    if (stop == reader.filled) continue;

    const char ended = reader.buffer[stop];
    if (ended == kCtrlZ) {
      reader.ended = true;
    } else {
      ++reader.next;
      reader.skipLineFeed = ended == '\r';
    }
    return true;
  }
  return true;
}

void CloseTextReader(TextReader& reader) {
  if (reader.handle < 0) return;
  const platform::DosHandle handle = reader.handle;
  reader.handle = -1;
  CloseFile(handle, reader.name);
}

void LimitTextReader(TextReader& reader, uint32_t bytes) { reader.bytesLeft = bytes; }

uint16_t OpenTextForAppending(TextWriter& writer, const char* name) {
  writer = TextWriter{};
  KeepName(writer.name, name);
  platform::DosHandle handle = -1;
  const uint16_t error =
      platform::Files().Open(name, platform::kOpenReadWrite | platform::kOpenAppending | platform::kShareCompatibility,
                             handle);
  if (error != platform::kDosOk) return error;
  writer.handle = handle;

  uint32_t size = 0;
  CheckFile(platform::Files().Seek(handle, 0, platform::SeekOrigin::End, size), writer.name);
  // One byte before the searched tail is read as well: when the cut falls on
  // the tail's first byte, it tells whether the data before ends a line.
  const uint32_t tailStart = size > kAppendTail ? size - kAppendTail : 0;
  const uint32_t readStart = tailStart > 0 ? tailStart - 1 : 0;
  char tail[kAppendTail + 1];
  const uint16_t got = ReadAt(handle, readStart, tail, static_cast<uint16_t>(size - readStart), writer.name);

  uint16_t dataEnd = got;
  for (uint16_t at = static_cast<uint16_t>(tailStart - readStart); at < got; ++at) {
    if (tail[at] == kCtrlZ) {
      dataEnd = at;
      break;
    }
  }
  const uint32_t end = readStart + dataEnd;
  SeekFile(handle, end, writer.name);
  if (dataEnd < got) {
    // A write of no bytes cuts the file at the position.
    uint16_t done = 0;
    CheckFile(platform::Files().Write(handle, tail, 0, done), writer.name);
  }
  const bool onlyMark = end == kByteOrderMarkSize && StartsWithMark(tail, dataEnd);
  writer.lastLineOpen =
      dataEnd > 0 && !onlyMark && tail[dataEnd - 1] != '\r' && tail[dataEnd - 1] != '\n';
  return platform::kDosOk;
}

uint16_t TextReadyForAppending(const char* name, bool& ready) {
  platform::FileService& files = platform::Files();
  platform::DosHandle handle = -1;
  ready = false;
  const uint16_t error = files.Open(name, platform::kOpenReadWrite | platform::kShareCompatibility, handle);
  if (error != platform::kDosOk) return error;
  uint32_t size = 0;
  ready = files.Seek(handle, 0, platform::SeekOrigin::End, size) == platform::kDosOk && size > 0;
  if (ready) {
    const uint32_t start = size > kAppendTail ? size - kAppendTail : 0;
    char tail[kAppendTail];
    uint32_t position = 0;
    uint16_t done = 0;
    ready = files.Seek(handle, static_cast<int32_t>(start), platform::SeekOrigin::Start, position) == platform::kDosOk &&
            files.Read(handle, tail, static_cast<uint16_t>(size - start), done) == platform::kDosOk &&
            done == size - start;
    for (uint16_t at = 0; ready && at < done; ++at) ready = tail[at] != kCtrlZ;
  }
  files.Close(handle);
  return platform::kDosOk;
}

void CreateTextFile(TextWriter& writer, const char* name) {
  writer = TextWriter{};
  KeepName(writer.name, name);
  platform::DosHandle handle = -1;
  CheckFile(platform::Files().Create(name, 0, handle), writer.name);
  writer.handle = handle;
}

void WriteTextPiece(TextWriter& writer, std::string_view text) {
  if (text.empty()) return;
  const char last = text.back();
  while (!text.empty()) {
    if (writer.filled == kTextBufferSize) FlushWriter(writer, writer.name);
    const size_t room = kTextBufferSize - writer.filled;
    const size_t take = text.size() < room ? text.size() : room;
    std::memcpy(writer.buffer + writer.filled, text.data(), take);
    writer.filled = static_cast<uint16_t>(writer.filled + take);
    text.remove_prefix(take);
  }
  writer.lastLineOpen = last != '\r' && last != '\n';
}

void WriteTextBlock(TextWriter& writer, std::string_view text) {
  if (text.size() < kTextBufferSize) {
    WriteTextPiece(writer, text);
    return;
  }
  FlushWriter(writer, writer.name);
  const char last = text.back();
  constexpr size_t kLargestWrite = 61440;
  while (!text.empty()) {
    const uint16_t take = static_cast<uint16_t>(text.size() < kLargestWrite ? text.size() : kLargestWrite);
    uint16_t done = 0;
    CheckFile(platform::Files().Write(writer.handle, text.data(), take, done), writer.name);
    if (done != take) StopOnFileError(platform::kDosWriteFault, writer.name);
    text.remove_prefix(take);
  }
  writer.lastLineOpen = last != '\r' && last != '\n';
}

void WriteTextLine(TextWriter& writer, std::string_view text) {
  WriteTextPiece(writer, text);
  WriteTextPiece(writer, "\r\n");
  writer.lastLineOpen = false;
}

void FlushTextFile(TextWriter& writer, std::string_view where) { FlushWriter(writer, where); }

void CommitTextFile(TextWriter& writer, std::string_view where) {
  FlushWriter(writer, where);
  CommitFile(writer.handle, where);
}

void CloseTextWriter(TextWriter& writer) {
  if (writer.handle < 0) return;
  FlushWriter(writer, writer.name);
  const platform::DosHandle handle = writer.handle;
  writer.handle = -1;
  CloseFile(handle, writer.name);
}
