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

// Opens the file as a record file in the mode in force, which also reads
// it, and takes its length; false when it cannot be opened.
bool OpenWithLength(const std::string& name, platform::DosHandle& handle, uint32_t& length) {
  if (doorSession.shareLoaded) SetRecordOpenMode(kShareReadMode);
  if (OpenRecordFile(name.c_str(), handle) != 0) return false;
  length = FileSize(handle, name);
  return true;
}

// Reads the file one byte at a time from a 5000-byte buffer.
struct ByteReader {
  platform::DosHandle handle = 0;
  const std::string* name = nullptr;
  uint8_t buffer[kBufferSize];
  uint16_t position = 0;
  uint16_t filled = 0;
  uint32_t unread = 0;  // of the file's length, the bytes not read yet

  // The next byte; the file's length says how many there are, and no more
  // are asked for. A file that has shrunk since its length was taken reads
  // as Ctrl-Z bytes.
  uint8_t Next() {
    if (position == filled) {
      uint16_t done = 0;
      const uint16_t want = unread > 0 && unread < kBufferSize ? static_cast<uint16_t>(unread) : kBufferSize;
      CheckFile(platform::Files().Read(handle, buffer, want, done), *name);
      position = 0;
      filled = done;
      unread = done < unread ? unread - done : 0;
      if (done == 0) return 26;
    }
    return buffer[position++];
  }

  // The number of bytes from the buffer's position, at most `most`, before
  // the first CR or LF; 0 when the buffer is used up (Next takes over).
  size_t RunLength(size_t most) const {
    const size_t available = static_cast<size_t>(filled - position);
    const size_t limit = most < available ? most : available;
    const uint8_t* start = buffer + position;
    // The first CR or LF, found with the library's fast search.
    size_t n = limit;
    if (const void* lf = std::memchr(start, 10, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(lf) - start);
    if (const void* cr = std::memchr(start, 13, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(cr) - start);
    return n;
  }
};

// The piece being gathered. A piece is a stretch of the file that follows
// on from the last one (a carry is the end of the last piece), so while its
// bytes are all in the read buffer it is shown from there; once the buffer
// is to be refilled, what it has so far is copied out.
class PieceText {
 public:
  explicit PieceText(const ByteReader& reader) : reader_(reader) { copy_.reserve(kPieceLength + 1); }

  // Starts with the carry of the last piece.
  void Start(const std::string& carry) {
    inBuffer_ = reader_.position >= carry.size();
    if (inBuffer_) {
      start_ = static_cast<size_t>(reader_.position) - carry.size();
      length_ = carry.size();
    } else {
      copy_.assign(carry);
    }
  }
  size_t Size() const { return inBuffer_ ? length_ : copy_.size(); }
  char At(size_t i) const { return inBuffer_ ? static_cast<char>(reader_.buffer[start_ + i]) : copy_[i]; }
  std::string_view View() const {
    return inBuffer_ ? std::string_view(reinterpret_cast<const char*>(reader_.buffer) + start_, length_) : copy_;
  }
  // Counts n bytes just taken from the buffer's position.
  void Took(size_t n) {
    if (inBuffer_) {
      length_ += n;
    } else {
      copy_.append(reinterpret_cast<const char*>(reader_.buffer) + reader_.position - n, n);
    }
  }
  // Before the buffer is refilled: the piece so far becomes a copy.
  void Keep() {
    if (!inBuffer_) return;
    copy_.assign(View());
    inBuffer_ = false;
  }
  void Push(char b) { copy_.push_back(b); }
  void Cut(size_t size) {
    if (inBuffer_) {
      length_ = size;
    } else {
      copy_.resize(size);
    }
  }

 private:
  const ByteReader& reader_;
  bool inBuffer_ = true;
  size_t start_ = 0;
  size_t length_ = 0;
  std::string copy_;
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
// carried into the next piece.
void SplitFullPiece(PieceText& piece, std::string& carry, DisplayKind kind) {
  const std::string_view tail = piece.View().substr(kSplitAt - 1);
  for (size_t i = 0; i < tail.size(); ++i) {
    if (CodeStarts(tail, i, kind)) {
      carry.assign(tail.substr(i));
      piece.Cut(kSplitAt - 1 + i);
      return;
    }
  }
}

void WritePiece(std::string_view piece, DisplayKind kind, int16_t lineEnds) {
  switch (kind) {
    case DisplayKind::Plain: WriteLine(piece, lineEnds); break;
    case DisplayKind::Ansi: WriteAnsi(piece, lineEnds); break;
    case DisplayKind::Avatar: WriteAvatar(piece, lineEnds); break;
  }
}

}  // namespace

void DisplayFileAs(std::string_view fileName, DisplayKind kind) {
  CheckReady();
  DoorSession& session = doorSession;
  if (session.status != SessionStatus::Ok) return;
  const std::string name(fileName);
  uint32_t length = 0;
  ByteReader reader;
  reader.name = &name;
  if (!OpenWithLength(name, reader.handle, length)) {
    session.status = SessionStatus::FileNotFound;
    return;
  }
  reader.unread = length;
  uint32_t count = 0;
  std::string carry;
  PieceText piece(reader);
  do {
    piece.Start(carry);
    carry.clear();
    bool lineEnd = false;
    while (count < length && !lineEnd && piece.Size() < kPieceLength) {
      // Bytes that cannot end a line are taken as a run.
      const size_t run = reader.RunLength(std::min<size_t>(kPieceLength - piece.Size(), length - count));
      if (run > 0) {
        reader.position = static_cast<uint16_t>(reader.position + run);
        piece.Took(run);
        count += static_cast<uint32_t>(run);
        continue;
      }
      char b = 0;
      if (reader.position == reader.filled) {
        piece.Keep();
        b = static_cast<char>(reader.Next());
        piece.Push(b);
      } else {
        b = static_cast<char>(reader.Next());
        piece.Took(1);
      }
      ++count;
      // Only a CR or an LF can complete a line end.
      const size_t n = piece.Size();
      if ((b == 10 || b == 13) && n >= 2) {
        const char a = piece.At(n - 2);
        lineEnd = (a == 13 && b == 10) || (a == 10 && b == 13);
        // Two operand bytes of an AVATAR code are no line end.
        if (lineEnd && kind == DisplayKind::Avatar && n >= 4 && piece.At(n - 4) == 22) lineEnd = false;
      }
    }
    if (lineEnd) piece.Cut(piece.Size() - 2);
    if (piece.Size() == kPieceLength && kind != DisplayKind::Plain) SplitFullPiece(piece, carry, kind);
    // The default filter changes nothing: the piece is written without a copy.
    if (session.hooks.displayLineFilter == PassDisplayLine) {
      WritePiece(piece.View(), kind, lineEnd ? 1 : 0);
    } else {
      WritePiece(session.hooks.displayLineFilter(piece.View()), kind, lineEnd ? 1 : 0);
    }
  } while (session.online && (count < length || !carry.empty()));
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
