// Comparing a list's tail with the delivered list a merge appended.
#include "accounts/merge_tail.h"

#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr char kCtrlZ = 0x1A;

// Lines of an open file, read in pieces through the file service.
struct RawLines {
  platform::DosHandle handle = -1;
  uint16_t error = 0;
  uint16_t filled = 0;
  uint16_t next = 0;
  bool ended = false;
  bool skipLineFeed = false;
  bool passMark = false;  // a byte-order mark at the start is passed over
  bool begun = false;
  char buffer[8192];
};

// The next byte, or -1 at the end of the data or on an error.
int NextByte(RawLines& lines) {
  if (lines.ended) return -1;
  if (lines.next == lines.filled) {
    uint16_t done = 0;
    lines.error = platform::Files().Read(lines.handle, lines.buffer, sizeof lines.buffer, done);
    lines.filled = done;
    lines.next = 0;
    if (lines.error != platform::kDosOk || done == 0) {
      lines.ended = true;
      return -1;
    }
    if (!lines.begun && lines.passMark && done >= 3 && static_cast<uint8_t>(lines.buffer[0]) == 0xEF &&
        static_cast<uint8_t>(lines.buffer[1]) == 0xBB && static_cast<uint8_t>(lines.buffer[2]) == 0xBF) {
      lines.next = 3;
    }
    lines.begun = true;
    if (lines.next == lines.filled) return NextByte(lines);
  }
  const char c = lines.buffer[lines.next++];
  if (c == kCtrlZ) {
    lines.ended = true;
    return -1;
  }
  return static_cast<uint8_t>(c);
}

// The next line, its first 255 characters; false when none is left.
// `whole` tells whether a line end closed it.
bool NextLine(RawLines& lines, std::string& line, bool& whole) {
  line.clear();
  whole = false;
  int c = NextByte(lines);
  if (c == '\n' && lines.skipLineFeed) c = NextByte(lines);
  lines.skipLineFeed = false;
  if (c < 0) return false;
  while (c >= 0) {
    if (c == '\r' || c == '\n') {
      lines.skipLineFeed = c == '\r';
      whole = true;
      return true;
    }
    if (line.size() < static_cast<size_t>(kMaxTextLength)) line += static_cast<char>(c);
    c = NextByte(lines);
  }
  return true;
}

uint16_t OpenAt(const std::string& name, uint32_t from, RawLines& lines) {
  platform::FileService& files = platform::Files();
  uint16_t error = files.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, lines.handle);
  if (error != platform::kDosOk) return error;
  uint32_t position = 0;
  error = files.Seek(lines.handle, static_cast<int32_t>(from), platform::SeekOrigin::Start, position);
  if (error != platform::kDosOk) {
    files.Close(lines.handle);
    lines.handle = -1;
  }
  return error;
}

// Compares the open tail with the open delivered list.
bool SameLines(RawLines& tail, RawLines& delivered) {
  std::string ours;
  std::string theirs;
  bool oursWhole = false;
  bool theirsWhole = false;
  bool first = true;
  while (NextLine(tail, ours, oursWhole)) {
    if (!NextLine(delivered, theirs, theirsWhole)) return false;
    // The merge closed a last line that had no line end of its own.
    if (first && ours.empty() && oursWhole && !theirs.empty()) {
      if (!NextLine(tail, ours, oursWhole)) return true;
    }
    first = false;
    if (oursWhole ? ours != theirs : theirs.compare(0, ours.size(), ours) != 0) return false;
  }
  return true;
}

}  // namespace

uint16_t TailIsDelivered(const std::string& list, uint32_t from, const std::string& delivered, bool& same) {
  same = false;
  static RawLines tail;
  static RawLines source;
  tail = RawLines{};
  source = RawLines{};
  source.passMark = true;
  if (const uint16_t error = OpenAt(list, from, tail)) return error;
  uint16_t error = OpenAt(delivered, 0, source);
  if (error == platform::kDosOk) {
    same = SameLines(tail, source);
    error = tail.error != platform::kDosOk ? tail.error : source.error;
    const uint16_t closed = platform::Files().Close(source.handle);
    if (error == platform::kDosOk) error = closed;
  }
  const uint16_t closed = platform::Files().Close(tail.handle);
  if (error == platform::kDosOk) error = closed;
  if (error != platform::kDosOk) same = false;
  return error;
}
