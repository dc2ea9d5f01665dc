// Pieces at the edges of the read buffer. A piece is shown from the read
// buffer while all of it lies there and is copied out when the buffer is
// refilled in its middle, so files are shifted byte by byte across a
// buffer's edge: full pieces whose carried code straddles it, line ends
// whose CR and LF fall on either side, AVATAR operands that look like a
// line end. Each must be cut as a byte-by-byte reading of the whole file
// cuts it, and the caller must get exactly those pieces.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "term/display_file.h"
#include "tests/support/scratch_dir.h"
#include "term_fixture.h"

namespace {

using term_test::TermTest;
using term_test::Visible;

constexpr size_t kBuffer = 5000;

std::vector<std::string> sentPieces;
std::string RecordPiece(std::string_view piece) {
  sentPieces.emplace_back(piece);
  return std::string(piece);
}

struct Piece {
  std::string text;
  bool lineEnd;
};

// The cut of the file, one byte at a time: a piece ends at a line end pair
// (not one that is an AVATAR code's operands) or at 255 characters; a full
// ANSI or AVATAR piece keeps 199 and then the rest of its tail up to the
// first code that starts there, which begins the next piece.
std::vector<Piece> CutOf(const std::string& file, bool avatar) {
  std::vector<Piece> pieces;
  std::string carry;
  size_t next = 0;
  do {
    Piece piece{carry, false};
    carry.clear();
    std::string& t = piece.text;
    while (next < file.size() && !piece.lineEnd && t.size() < 255) {
      t += file[next++];
      const size_t n = t.size();
      const bool pair = n >= 2 && ((t[n - 2] == '\r' && t[n - 1] == '\n') || (t[n - 2] == '\n' && t[n - 1] == '\r'));
      piece.lineEnd = pair && !(avatar && n >= 4 && t[n - 4] == 22);
    }
    if (piece.lineEnd) t.resize(t.size() - 2);
    if (t.size() == 255) {
      const std::string tail = t.substr(199);
      size_t i = 0;
      for (; i + 1 < tail.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tail[i]);
        const unsigned char after = static_cast<unsigned char>(tail[i + 1]);
        if (avatar ? (c == 22 && after >= 1 && after <= 8) : (c == 27 && after == '[')) break;
      }
      if (i + 1 >= tail.size()) i = tail.size();
      t.resize(199 + i);
      carry = tail.substr(i);
    }
    pieces.push_back(piece);
  } while (next < file.size() || !carry.empty());
  return pieces;
}

// A file whose features sit `shift` bytes later for each shift: a stretch
// with no line end and a code every few bytes (every full piece carries)
// across the first buffer's edge, then lines of many lengths with both
// kinds of line end and with operands that look like one, across the
// second edge.
std::string ShiftedFile(size_t shift, bool avatar) {
  const std::string code = avatar ? std::string("\x16\x01\x1e", 3) : std::string("\x1b[1;33m");
  const std::string operands = avatar ? std::string("\x16\x08\r\n", 4) : std::string("\x1b[13;10H");
  std::string file(shift, 'x');
  // Codes apart by 1 to 17 characters, so that pieces and carries take
  // many lengths and fall on the edge at every offset.
  for (int n = 0; file.size() < 2 * kBuffer - 700; ++n) {
    file += code;
    file += std::string(static_cast<size_t>(1 + n * 7 % 17), static_cast<char>('a' + n % 26));
  }
  for (int line = 0; line < 16; ++line) {
    file += std::string(static_cast<size_t>(line * 23 % 260), static_cast<char>('A' + line));
    if (line % 4 == 1) file += operands;
    file += line % 3 == 0 ? "\n\r" : "\r\n";
  }
  return file + code + "end";
}

class DisplayPiecesTest : public TermTest {
 protected:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_TRUE(dir.Made());
  }
  doortest::ScratchDir dir;
};

TEST_F(DisplayPiecesTest, EveryShiftAcrossTheBufferEdgeCutsAsByteByByte) {
  for (const bool avatar : {false, true}) {
    for (size_t shift = 0; shift < 300; ++shift) {
      const std::string file = ShiftedFile(shift, avatar);
      ASSERT_TRUE(doortest::WriteBytes(dir.File(avatar ? "SHIFT.AVT" : "SHIFT.ANS"), file));
      InitDoorSession();
      Start(avatar ? EmulationMode::Avatar : EmulationMode::Ansi);
      doorSession.hooks.displayLineFilter = RecordPiece;
      sentPieces.clear();
      DisplayFile(dir.File("SHIFT"));
      ASSERT_EQ(doorSession.status, SessionStatus::Ok);

      const std::vector<Piece> expected = CutOf(file, avatar);
      std::string sent;
      for (const Piece& p : expected) sent += p.text + (p.lineEnd ? "\r\n" : "");
      const std::string where = std::string(avatar ? "AVATAR" : "ANSI") + " shift " + std::to_string(shift);
      ASSERT_EQ(sentPieces.size(), expected.size()) << where;
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(Visible(sentPieces[i]), Visible(expected[i].text)) << where << " piece " << i;
      }
      ASSERT_TRUE(Sent() == sent) << where;
    }
  }
}

}  // namespace
