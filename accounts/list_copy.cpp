// Block-wise reading and copying of list files.
#include "accounts/list_copy.h"

#include <cstring>
#include <vector>

#include "accounts/list_blocks.h"
#include "common/file_checks.h"
#include "platform/dos_files.h"

namespace {

constexpr char kCtrlZ = 0x1A;
// The piece in which files are copied as they are.
constexpr uint16_t kCopyPiece = 32768;

// The UTF-8 byte-order mark that may start a list or a delivered list.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = 3;

// True for a byte that makes what follows a mark worth keeping: anything
// but more marks and line ends.
bool IsData(char byte) { return byte != kCtrlZ && byte != '\r' && byte != '\n'; }

}  // namespace

std::string_view EntryOf(std::string_view line) { return line.substr(0, kEntryLength); }

// Compared byte by byte in place: a library call per line would cost more
// than the compare itself on a list of millions of lines.
bool EntryIs(std::string_view line, std::string_view id) {
  const size_t length = line.size() < kEntryLength ? line.size() : kEntryLength;
  if (length != id.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (line[i] != id[i]) return false;
  }
  return true;
}

bool NoLineCanHold(std::string_view id) {
  if (id.empty()) return true;
  for (const char c : id) {
    if (c == '\r' || c == '\n' || c == kCtrlZ) return true;
  }
  return false;
}

// The ID's bytes are searched for as a whole, and a hit counts when it
// starts a line (the data's start, or after a CR or an LF) and is the line's
// whole entry (7 characters, or followed by a line end, the mark or the
// end). The data ends at the first Ctrl-Z.
uint16_t FindIdInList(platform::DosHandle handle, std::string_view id, bool& found) {
  found = false;
  if (NoLineCanHold(id)) return platform::kDosOk;
  const size_t length = id.size();
  std::vector<char> block(kListBlockSize);
  size_t held = 0;
  size_t from = 0;       // hits before this place have been looked at
  size_t dataStart = 0;  // a line starts here with no line end before it
  bool fileEnded = false;
  bool first = true;
  while (true) {
    while (held < block.size() && !fileEnded) {
      uint16_t done = 0;
      const uint16_t error =
          platform::Files().Read(handle, block.data() + held, static_cast<uint16_t>(block.size() - held), done);
      if (error != platform::kDosOk) return error;
      fileEnded = done == 0;
      held += done;
    }
    if (first && held >= kByteOrderMarkSize && std::memcmp(block.data(), kByteOrderMark, kByteOrderMarkSize) == 0) {
      from = dataStart = kByteOrderMarkSize;
    }
    first = false;
    const void* mark = std::memchr(block.data() + from, kCtrlZ, held - from);
    const size_t dataEnd = mark == nullptr ? held : static_cast<size_t>(static_cast<const char*>(mark) - block.data());
    const bool last = mark != nullptr || fileEnded;
    size_t next = held >= length ? held - length + 1 : 0;  // where the next block's search starts
    size_t at = from;
    while (at < dataEnd) {
      const void* hit = memmem(block.data() + at, dataEnd - at, id.data(), length);
      if (hit == nullptr) break;
      const size_t h = static_cast<size_t>(static_cast<const char*>(hit) - block.data());
      if (h + length >= dataEnd && !last) {
        next = h;  // what follows it is in the next block
        break;
      }
      const bool startsLine = h == dataStart || (h > 0 && (block[h - 1] == '\r' || block[h - 1] == '\n'));
      const bool wholeEntry = length == kEntryLength || h + length == dataEnd || block[h + length] == '\r' ||
                              block[h + length] == '\n';
      if (startsLine && wholeEntry) {
        found = true;
        return platform::kDosOk;
      }
      at = h + 1;
    }
    if (last) return platform::kDosOk;
    // The bytes a hit may still start in are kept, with the one before them.
    const size_t keep = next - 1;
    std::memmove(block.data(), block.data() + keep, held - keep);
    held -= keep;
    from = 1;
    dataStart = SIZE_MAX;
  }
}

uint16_t FindIdInFile(const std::string& name, std::string_view id, bool& found) {
  found = false;
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error == platform::kDosFileNotFound || error == platform::kDosPathNotFound) return platform::kDosOk;
  if (error != platform::kDosOk) return error;
  error = FindIdInList(handle, id, found);
  const uint16_t closed = service.Close(handle);
  return error != platform::kDosOk ? error : closed;
}

uint32_t WalkPlainLines(const std::string& name, size_t longest, const std::string& where,
                        const std::function<void(const char*, size_t)>& use, bool* reachedEnd) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  CheckFile(service.Open(name.c_str(), platform::kOpenRead | platform::kShareCompatibility, handle), where + " open");
  std::vector<char> block(kListBlockSize);
  size_t held = 0;
  uint32_t heldAt = 0;  // where the block's first byte stands in the file
  bool fileEnded = false;
  bool first = true;
  while (true) {
    while (held < block.size() && !fileEnded) {
      uint16_t done = 0;
      CheckFile(service.Read(handle, block.data() + held, static_cast<uint16_t>(block.size() - held), done),
                where + " read");
      fileEnded = done == 0;
      held += done;
    }
    size_t start = 0;
    if (first && held >= kByteOrderMarkSize && std::memcmp(block.data(), kByteOrderMark, kByteOrderMarkSize) == 0) {
      start = kByteOrderMarkSize;
    }
    first = false;
    const size_t end = start + EndOfLastLine(block.data() + start, held - start);
    if (end == start || !LinesArePlain(block.data() + start, end - start, longest)) {
      heldAt += static_cast<uint32_t>(start);
      break;
    }
    use(block.data() + start, end - start);
    std::memmove(block.data(), block.data() + end, held - end);
    held -= end;
    heldAt += static_cast<uint32_t>(end);
    if (held == 0 && fileEnded) break;
  }
  CloseFile(handle, where + " close");
  if (reachedEnd != nullptr) *reachedEnd = held == 0 && fileEnded;
  return heldAt;
}

uint32_t CopyPlainEntriesWithout(const std::string& from, TextWriter& to, std::string_view id, uint32_t& removed,
                                 const std::string& where, bool& reachedEnd) {
  removed = 0;
  reachedEnd = false;
  if (NoLineCanHold(id)) return 0;
  return WalkPlainLines(from, kEntryLength, where, [&](const char* lines, size_t size) {
    size_t at = 0;
    while (at < size) {
      const size_t hit = FindPlainEntry(lines, size, at, id);
      WriteTextBlock(to, std::string_view(lines + at, hit - at));
      if (hit == size) break;
      ++removed;
      at = hit + id.size() + 2;
    }
  }, &reachedEnd);
}

uint32_t CopyEntriesWithout(TextReader& from, TextWriter& to, std::string_view id) {
  uint32_t removed = 0;
  std::string line;
  while (ReadTextLine(from, line, true)) {
    if (EntryIs(line, id)) {
      ++removed;
    } else {
      // The entry and its line end go out as one piece.
      line.resize(EntryOf(line).size());
      line += "\r\n";
      WriteTextPiece(to, line);
    }
  }
  return removed;
}

bool StoppedAtMark(const TextReader& reader) {
  return reader.ended && reader.next < reader.filled && reader.buffer[reader.next] == kCtrlZ;
}

bool CopyRest(TextReader& from, TextWriter* to) {
  bool data = false;
  auto take = [&](const char* bytes, size_t count) {
    for (size_t i = 0; i < count && !data; ++i) data = IsData(bytes[i]);
    if (to != nullptr) WriteTextPiece(*to, std::string_view(bytes, count));
  };
  take(from.buffer + from.next, static_cast<size_t>(from.filled - from.next));
  from.next = from.filled;
  while (true) {
    uint16_t done = 0;
    CheckFile(platform::Files().Read(from.handle, from.buffer, kTextBufferSize, done), from.name);
    if (done == 0) break;
    take(from.buffer, done);
    if (to == nullptr && data) break;
  }
  return data;
}

ListMark FindMark(const ListFiles& files) {
  ListMark mark;
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  const uint16_t error = service.Open(files.list.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error == platform::kDosFileNotFound) return mark;
  const std::string where = ListFileName(files.kind);
  CheckFile(error, PathOf(files.list) + " open");
  mark.exists = true;
  std::vector<char> piece(kListBlockSize);
  uint32_t at = 0;
  while (!mark.dataAfter) {
    uint16_t done = 0;
    CheckFile(service.Read(handle, piece.data(), kListBlockSize, done), where + " read");
    if (done == 0) break;
    uint16_t i = 0;
    if (!mark.marked) {
      const void* found = std::memchr(piece.data(), kCtrlZ, done);
      if (found != nullptr) {
        i = static_cast<uint16_t>(static_cast<const char*>(found) - piece.data());
        mark.marked = true;
        mark.offset = at + i;
        ++i;
      } else {
        i = done;
      }
    }
    for (; i < done && !mark.dataAfter; ++i) mark.dataAfter = IsData(piece[i]);
    at += done;
  }
  if (!mark.marked) mark.offset = at;
  CloseFile(handle, where + " close");
  return mark;
}

void CopyBytes(const std::string& from, uint32_t start, uint32_t end, TextWriter& to, const std::string& where) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  CheckFile(service.Open(from.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle), where + " open");
  SeekFile(handle, start, where + " seek");
  std::vector<char> piece(kCopyPiece);
  uint32_t at = start;
  while (at < end) {
    const uint32_t want = end - at < kCopyPiece ? end - at : kCopyPiece;
    uint16_t done = 0;
    CheckFile(service.Read(handle, piece.data(), static_cast<uint16_t>(want), done), where + " read");
    if (done == 0) break;
    WriteTextPiece(to, std::string_view(piece.data(), done));
    at += done;
  }
  CloseFile(handle, where + " close");
}
