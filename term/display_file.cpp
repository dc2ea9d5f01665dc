// Display files. The caller receives the file's bytes with each line end as
// CR LF; the local screen shows them interpreted. Pieces are at most 255
// characters; a full ANSI or AVATAR piece is split at character 200 so that
// a code is never cut in two.
#include "term/display_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/file_checks.h"
#include "door/door_session.h"
#include "platform/dos_files.h"
#include "term/local_codes.h"
#include "term/output.h"

namespace {

constexpr size_t kPieceLength = 255;
constexpr size_t kSplitAt = 200;
constexpr uint16_t kBufferSize = 5000;
constexpr uint8_t kShareReadMode = 48;

// The file's length through a record-file open in the mode in force; false
// when it cannot be opened.
bool FileLength(const std::string& name, uint32_t& length) {
  if (doorSession.shareLoaded) SetRecordOpenMode(kShareReadMode);
  platform::DosHandle handle = 0;
  if (OpenRecordFile(name.c_str(), handle) != 0) return false;
  length = FileSize(handle, name);
  CloseFile(handle, name);
  return true;
}

// Reads the file one byte at a time from a 5000-byte buffer.
struct ByteReader {
  platform::DosHandle handle = 0;
  const std::string* name = nullptr;
  uint8_t buffer[kBufferSize];
  uint16_t position = 0;
  uint16_t filled = 0;

  // The next byte; the file's length says how many there are. A file that
  // has shrunk since its length was taken reads as Ctrl-Z bytes.
  uint8_t Next() {
    if (position == filled) {
      uint16_t done = 0;
      CheckFile(platform::Files().Read(handle, buffer, kBufferSize, done), *name);
      position = 0;
      filled = done;
      if (done == 0) return 26;
    }
    return buffer[position++];
  }

  // Appends to the piece, at most `most` bytes from the buffer, stopping
  // before a CR or LF; answers how many. Reads nothing from the file: when
  // the buffer is used up it answers 0, and Next takes over.
  size_t TakeRun(std::string& piece, size_t most) {
    const size_t available = static_cast<size_t>(filled - position);
    const size_t limit = most < available ? most : available;
    const uint8_t* start = buffer + position;
    // The first CR or LF, found with the library's fast search.
    size_t n = limit;
    if (const void* lf = std::memchr(start, 10, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(lf) - start);
    if (const void* cr = std::memchr(start, 13, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(cr) - start);
    piece.append(reinterpret_cast<const char*>(start), n);
    position = static_cast<uint16_t>(position + n);
    return n;
  }
};

// True when a code starts at tail[i] (a next character is needed).
bool CodeStarts(std::string_view tail, size_t i, DisplayKind kind) {
  if (i + 1 >= tail.size()) return false;
  const uint8_t c = static_cast<uint8_t>(tail[i]);
  const uint8_t next = static_cast<uint8_t>(tail[i + 1]);
  if (kind == DisplayKind::Ansi) return c == 27 && next == '[';
  return c == 22 && next >= 1 && next <= 8;
}

// Splits a full piece at character 200; a code starting in the tail is
// carried into the next piece. Both strings keep their storage from piece
// to piece.
void SplitFullPiece(std::string& piece, std::string& carry, DisplayKind kind) {
  const std::string_view tail = std::string_view(piece).substr(kSplitAt - 1);
  for (size_t i = 0; i < tail.size(); ++i) {
    if (CodeStarts(tail, i, kind)) {
      carry.assign(tail.substr(i));
      piece.resize(kSplitAt - 1 + i);
      return;
    }
  }
}

void WritePiece(const std::string& piece, DisplayKind kind, int16_t lineEnds) {
  switch (kind) {
    case DisplayKind::Plain: WriteLine(piece, lineEnds); break;
    case DisplayKind::Ansi: WriteAnsi(piece, lineEnds); break;
    case DisplayKind::Avatar: WriteAvatar(piece, lineEnds); break;
  }
}

}  // namespace

void DisplayFileAs(std::string_view fileName, DisplayKind kind) {
  CheckReady();
  DoorSession& s = doorSession;
  if (s.status != SessionStatus::Ok) return;
  const std::string name(fileName);
  uint32_t length = 0;
  ByteReader reader;
  reader.name = &name;
  if (!FileLength(name, length) || platform::Files().Open(name.c_str(), platform::kOpenRead, reader.handle) != 0) {
    s.status = SessionStatus::FileNotFound;
    return;
  }
  uint32_t count = 0;
  std::string carry;
  std::string piece;
  piece.reserve(kPieceLength + 1);
  do {
    piece.assign(carry);
    carry.clear();
    bool lineEnd = false;
    while (count < length && !lineEnd && piece.size() < kPieceLength) {
      // Bytes that cannot end a line are taken as a run.
      const size_t run = reader.TakeRun(piece, std::min<size_t>(kPieceLength - piece.size(), length - count));
      count += static_cast<uint32_t>(run);
      if (run > 0) continue;
      const char b = static_cast<char>(reader.Next());
      piece.push_back(b);
      ++count;
      // Only a CR or an LF can complete a line end.
      const size_t n = piece.size();
      if ((b == 10 || b == 13) && n >= 2) {
        const char a = piece[n - 2];
        lineEnd = (a == 13 && b == 10) || (a == 10 && b == 13);
        // Two operand bytes of an AVATAR code are no line end.
        if (lineEnd && kind == DisplayKind::Avatar && n >= 4 && piece[n - 4] == 22) lineEnd = false;
      }
    }
    if (lineEnd) piece.resize(piece.size() - 2);
    if (piece.size() == kPieceLength && kind != DisplayKind::Plain) SplitFullPiece(piece, carry, kind);
    // The default filter changes nothing: the piece is written without a copy.
    if (s.hooks.displayLineFilter == PassDisplayLine) {
      WritePiece(piece, kind, lineEnd ? 1 : 0);
    } else {
      WritePiece(s.hooks.displayLineFilter(piece), kind, lineEnd ? 1 : 0);
    }
  } while (s.online && (count < length || !carry.empty()));
  CloseFile(reader.handle, name);
}

void DisplayFile(std::string_view name) {
  const std::string base(name.substr(0, name.find('.')));
  struct Try {
    const char* extension;
    DisplayKind kind;
  };
  static constexpr Try kPlainTries[] = {{".ASC", DisplayKind::Plain}, {".MSG", DisplayKind::Plain}};
  static constexpr Try kAnsiTries[] = {
      {".ANS", DisplayKind::Ansi}, {".ASC", DisplayKind::Plain}, {".MSG", DisplayKind::Plain}};
  static constexpr Try kAvatarTries[] = {
      {".AVT", DisplayKind::Avatar}, {".ASC", DisplayKind::Plain}, {".MSG", DisplayKind::Plain}};
  const Try* tries = nullptr;
  size_t count = 0;
  switch (doorSession.emulation) {
    case EmulationMode::Plain: tries = kPlainTries; count = 2; break;
    case EmulationMode::Ansi: tries = kAnsiTries; count = 3; break;
    case EmulationMode::Avatar: tries = kAvatarTries; count = 3; break;
  }
  for (size_t i = 0; i < count; ++i) {
    DisplayFileAs(base + tries[i].extension, tries[i].kind);
    if (doorSession.status != SessionStatus::FileNotFound) return;
  }
}
