// Streaming a list's lines without the door's text reader, whose failures
// stop the program: a tool that looks must answer them instead.
#include "accounts/list_lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_files.h"

namespace {

constexpr uint16_t kBlockSize = 61440;
constexpr char kCtrlZ = 0x1A;
constexpr size_t kEntryBytes = 7;

}  // namespace

uint16_t OpenListLines(ListLineReader& reader, const std::string& name, uint32_t from) {
  reader = ListLineReader{};
  platform::FileService& files = platform::Files();
  uint16_t error = files.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, reader.handle);
  if (error != platform::kDosOk) {
    reader.handle = -1;
    return error;
  }
  if (from > 0) {
    uint32_t position = 0;
    error = files.Seek(reader.handle, static_cast<int32_t>(from), platform::SeekOrigin::Start, position);
    if (error != platform::kDosOk) {
      files.Close(reader.handle);
      reader.handle = -1;
      return error;
    }
    reader.markPassed = true;
  }
  reader.block.resize(kBlockSize);
  return platform::kDosOk;
}

namespace {

// Fills the reader's block once it is used up; false at the end of the data.
bool Fill(ListLineReader& reader) {
  if (reader.ended) return false;
  if (reader.next < reader.filled) return true;
  uint16_t done = 0;
  reader.error = platform::Files().Read(reader.handle, reader.block.data(), kBlockSize, done);
  reader.filled = done;
  reader.next = 0;
  if (reader.error != platform::kDosOk || done == 0) {
    reader.ended = true;
    return false;
  }
  if (!reader.markPassed && done >= 3 && std::memcmp(reader.block.data(), "\xEF\xBB\xBF", 3) == 0) reader.next = 3;
  reader.markPassed = true;
  return reader.next < reader.filled || Fill(reader);
}

}  // namespace

bool NextListLine(ListLineReader& reader, size_t kept, std::string& head, size_t& length, bool& whole) {
  head.clear();
  length = 0;
  whole = false;
  bool begun = false;
  while (Fill(reader)) {
    const char* bytes = reader.block.data();
    size_t at = reader.next;
    if (reader.afterCr) {
      reader.afterCr = false;
      if (bytes[at] == '\n') {
        reader.next = at + 1;
        continue;
      }
    }
    // The run of bytes up to the next line end or Ctrl-Z, taken at once.
    size_t end = at;
    while (end < reader.filled && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != kCtrlZ) ++end;
    if (end > at) {
      if (head.size() < kept) head.append(bytes + at, std::min(end - at, kept - head.size()));
      length += end - at;
      begun = true;
    }
    reader.next = end;
    if (end == reader.filled) continue;
    reader.next = end + 1;
    if (bytes[end] == kCtrlZ) {
      reader.ended = true;
      break;
    }
    reader.afterCr = bytes[end] == '\r';
    whole = true;
    return true;
  }
  // A last line without its line end is a line; after a final line end
  // there is none.
  return begun;
}

uint16_t CloseListLines(ListLineReader& reader) {
  if (reader.handle < 0) return reader.error;
  const uint16_t closed = platform::Files().Close(reader.handle);
  reader.handle = -1;
  return reader.error != platform::kDosOk ? reader.error : closed;
}

uint16_t WalkListLines(const std::string& name, size_t kept, const std::function<void(const ListLine&)>& use) {
  ListLineReader reader;
  if (const uint16_t error = OpenListLines(reader, name)) return error;
  std::string head;
  ListLine line;
  bool whole = false;
  while (NextListLine(reader, kept, head, line.length, whole)) {
    line.number++;
    line.head = head;
    use(line);
  }
  // The walk answers a failed read, not the close after it.
  const uint16_t error = reader.error;
  CloseListLines(reader);
  return error;
}

uint64_t EntryKey(std::string_view entry) {
  const size_t length = entry.size() < kEntryBytes ? entry.size() : kEntryBytes;
  uint64_t key = 0;
  for (size_t i = 0; i < kEntryBytes; ++i) key = (key << 8) | (i < length ? static_cast<uint8_t>(entry[i]) : 0u);
  return (key << 8) | length;
}

std::string KeyEntry(uint64_t key) {
  std::string entry;
  const size_t length = key & 0xFF;
  for (size_t i = 0; i < length && i < kEntryBytes; ++i) entry.push_back(static_cast<char>(key >> (56 - 8 * i)));
  return entry;
}
