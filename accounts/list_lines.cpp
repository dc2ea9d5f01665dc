// Streaming a list's lines without the door's text reader, whose failures
// stop the program: a tool that looks must answer them instead.
#include "accounts/list_lines.h"

#include <cstring>
#include <vector>

#include "platform/dos_files.h"

namespace {

constexpr uint16_t kBlockSize = 61440;
constexpr char kCtrlZ = 0x1A;
constexpr size_t kEntryBytes = 7;

}  // namespace

uint16_t WalkListLines(const std::string& name, size_t kept, const std::function<void(const ListLine&)>& use) {
  platform::FileService& files = platform::Files();
  platform::DosHandle handle = -1;
  if (const uint16_t error = files.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle)) {
    return error;
  }
  std::vector<char> block(kBlockSize);
  std::string head;
  ListLine line;
  bool open = false;      // a line has begun and not ended
  bool afterCr = false;   // an LF next belongs to the line a CR ended
  bool first = true;
  bool ended = false;
  uint16_t error = platform::kDosOk;
  auto endLine = [&] {
    line.number++;
    line.head = head;
    use(line);
    head.clear();
    line.length = 0;
    open = false;
  };
  while (!ended) {
    uint16_t done = 0;
    error = files.Read(handle, block.data(), kBlockSize, done);
    if (error != platform::kDosOk || done == 0) break;
    size_t at = 0;
    if (first && done >= 3 && std::memcmp(block.data(), "\xEF\xBB\xBF", 3) == 0) at = 3;
    first = false;
    for (; at < done; ++at) {
      const char c = block[at];
      if (afterCr) {
        afterCr = false;
        if (c == '\n') continue;
      }
      if (c == kCtrlZ) {
        ended = true;
        break;
      }
      if (c == '\r' || c == '\n') {
        endLine();
        afterCr = c == '\r';
        continue;
      }
      if (head.size() < kept) head.push_back(c);
      ++line.length;
      open = true;
    }
  }
  // A last line without its line end is a line; after a final line end
  // there is none.
  if (open) endLine();
  files.Close(handle);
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
