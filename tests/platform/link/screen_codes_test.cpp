// The readings of ANSI and AVATAR codes that the local screen and the
// caller's character set share: where each kind of code ends in each
// reading, which of its bytes are characters, what a text cut short still
// needs, and a stream read in any pieces reading as it does whole.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_codes.h"

namespace {

using platform::CodeEnd;
using platform::CodeProgress;
using platform::CodeReading;
using platform::CodeScan;
using platform::ScanCode;

// Feeds hand-written bytes to ScanCode and compares how it ends the first code or run of text. A
// table gives one call per case, with the reading and the expected end, length and characters. A
// second test takes codes that a local reading and the caller's both know and wants the same
// length from both. The last drives Marked, which scans a stream in a loop, removes the length of
// each scan and carries one CodeProgress from piece to piece, so the marks must agree wherever the
// cuts fall.
constexpr CodeReading kLocalAnsi = CodeReading::kLocalAnsi;
constexpr CodeReading kLocalAvatar = CodeReading::kLocalAvatar;
constexpr CodeReading kCaller = CodeReading::kCaller;

struct ScanCase {
  const char* what;
  CodeReading reading;
  std::string bytes;
  CodeEnd end;
  size_t length;
  // The fewest further bytes that could finish the code. ESC [ needs 1, as one final letter can
  // end it; 22 25 needs 2, since a pattern length of 0 leaves only the count to come.
  size_t needed = 0;     // for a code cut short
  // Counted from the start of the scanned code: the character of an area fill (22 13 attribute
  // character) is at 3, that of a repeat (25 character count) at 1.
  size_t glyphFrom = 0;  // with glyphs: the characters inside the code
  size_t glyphs = 0;
};

// Builds the text from numbers, so that a 0 can stand inside it: {22, 0, 'X'} gives three bytes,
// where a plain literal turned into a string would end before the 0.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

const char* ReadingName(CodeReading reading) {
  switch (reading) {
    case CodeReading::kLocalAnsi: return "local ANSI";
    case CodeReading::kLocalAvatar: return "local AVATAR";
    case CodeReading::kCaller: return "caller";
  }
  return "?";
}

// Some bytes appear under two readings to show where they part: ESC [?7hHello ends after 6 bytes
// locally, at the H, and after 5 for the caller, at the h.
const std::vector<ScanCase>& ScanCases() {
  // Values go in by position, so a case with characters must fill needed first. A pattern repeat
  // takes 4 bytes and its pattern: 4 when empty, 6 for two characters, 259 for 255. Some literals
  // are split because a hex escape takes every hex digit after it: \x0c followed directly by B
  // would be one number.
  static const std::vector<ScanCase> cases = {
      // Text runs up to the next byte that may begin a code in the reading.
      {"text before a sequence", kCaller, "AB\x1b[m", CodeEnd::kText, 2},
      {"AVATAR bytes are text to ANSI", kLocalAnsi, "A\x16\x01\x19-\x03\x0c" "B\x1b[m", CodeEnd::kText, 8},
      {"ESC is text to AVATAR", kLocalAvatar, "\x1b[2J\x0c", CodeEnd::kText, 4},
      {"upper-half bytes are text", kCaller, "\xC9\xCD\xBB\x16\x02", CodeEnd::kText, 3},

      // ANSI on the local screen: ESC [ up to a letter it acts on.
      {"local clear", kLocalAnsi, "\x1b[2JX", CodeEnd::kWhole, 4},
      {"local colours", kLocalAnsi, "\x1b[1;33;44mX", CodeEnd::kWhole, 10},
      {"local position", kLocalAnsi, "\x1b[10;20fX", CodeEnd::kWhole, 8},
      {"local: a private mode runs on to the next H", kLocalAnsi, "\x1b[?7hHello", CodeEnd::kWhole, 6},
      {"local: an unlisted final runs on", kLocalAnsi, "\x1b[6nAB", CodeEnd::kWhole, 5},
      {"local: any byte is a parameter", kLocalAnsi, "\x1b[1\x80\r\n\x16m", CodeEnd::kWhole, 8},
      {"local: ESC without [ is text", kLocalAnsi, "\x1bX[m", CodeEnd::kText, 1},
      {"local: ESC ESC [ is text, then a code", kLocalAnsi, "\x1b\x1b[m", CodeEnd::kText, 1},
      {"local: ESC at the end is text", kLocalAnsi, "\x1b", CodeEnd::kText, 1},
      {"local: a bare ESC [ is cut short", kLocalAnsi, "\x1b[", CodeEnd::kCutShort, 2, 1},
      {"local: no final letter before the end", kLocalAnsi, "\x1b[12;3", CodeEnd::kCutShort, 6, 1},

      // ANSI for the caller's terminal: ECMA-48's bytes.
      {"caller clear", kCaller, "\x1b[2JX", CodeEnd::kWhole, 4},
      {"caller colours", kCaller, "\x1b[1;31;40m\xDB", CodeEnd::kWhole, 10},
      {"caller: a private mode ends at its h", kCaller, "\x1b[?7hHello", CodeEnd::kWhole, 5},
      {"caller: any final byte ends it", kCaller, "\x1b[6nAB", CodeEnd::kWhole, 4},
      {"caller: an intermediate byte before the final", kCaller, "\x1b[0 q", CodeEnd::kWhole, 5},
      {"caller: the lowest final byte", kCaller, "\x1b[4@X", CodeEnd::kWhole, 4},
      {"caller: the highest final byte", kCaller, "\x1b[2~X", CodeEnd::kWhole, 4},
      {"caller: DEL breaks it off", kCaller, "\x1b[2\x7fX", CodeEnd::kBrokenOff, 3},
      {"caller: a high byte breaks it off", kCaller, "\x1b[1\x80m", CodeEnd::kBrokenOff, 3},
      {"caller: a control breaks it off", kCaller, "\x1b[1\r\n", CodeEnd::kBrokenOff, 3},
      {"caller: ESC breaks it off", kCaller, "\x1b[\x1b[m", CodeEnd::kBrokenOff, 2},
      {"caller: ESC and one printable byte", kCaller, "\x1b" "7X", CodeEnd::kWhole, 2},
      {"caller: ESC and a control is ESC alone", kCaller, "\x1b\x16\x02", CodeEnd::kBrokenOff, 1},
      {"caller: ESC and DEL is ESC alone", kCaller, "\x1b\x7f", CodeEnd::kBrokenOff, 1},
      {"caller: ESC and ~", kCaller, "\x1b~\x7f", CodeEnd::kWhole, 2},
      {"caller: ESC at the end waits", kCaller, "\x1b", CodeEnd::kCutShort, 1, 1},
      {"caller: no final byte before the end", kCaller, "\x1b[12;3", CodeEnd::kCutShort, 6, 1},

      // AVATAR on the local screen: level 0.
      {"local ^L", kLocalAvatar, "\x0cX", CodeEnd::kWhole, 1},
      {"local attribute", kLocalAvatar, Bytes({22, 1, 0x9E, 'X'}), CodeEnd::kWhole, 3},
      {"local blink", kLocalAvatar, Bytes({22, 2, 22}), CodeEnd::kWhole, 2},
      {"local clear to the end of the line", kLocalAvatar, Bytes({22, 7, 'X'}), CodeEnd::kWhole, 2},
      {"local position", kLocalAvatar, Bytes({22, 8, 5, 10, 'X'}), CodeEnd::kWhole, 4},
      {"local: position operands are any bytes", kLocalAvatar, Bytes({22, 8, 22, 25, 'X'}), CodeEnd::kWhole, 4},
      {"local repeat", kLocalAvatar, Bytes({25, 0xC4, 5, 'X'}), CodeEnd::kWhole, 3, 0, 1, 1},
      {"local repeat of ^V", kLocalAvatar, Bytes({25, 22, 3}), CodeEnd::kWhole, 3, 0, 1, 1},
      {"local: command 9 is two bytes of text", kLocalAvatar, Bytes({22, 9, 'X'}), CodeEnd::kText, 2},
      {"local: command 0 is two bytes of text", kLocalAvatar, Bytes({22, 0, 'X'}), CodeEnd::kText, 2},
      {"local: ^V ^L is two bytes of text", kLocalAvatar, Bytes({22, 12, 'X'}), CodeEnd::kText, 2},
      {"local: a pattern repeat is text", kLocalAvatar, Bytes({22, 25, 2, 'a', 'b', 3}), CodeEnd::kText, 2},
      {"local: an area fill is text", kLocalAvatar, Bytes({22, 13, 0x1F, 'x', 2, 3}), CodeEnd::kText, 2},
      {"local: ^V at the end", kLocalAvatar, "A" + Bytes({22}), CodeEnd::kText, 1},
      {"local: ^V alone", kLocalAvatar, Bytes({22}), CodeEnd::kCutShort, 1, 1},
      {"local: attribute missing", kLocalAvatar, Bytes({22, 1}), CodeEnd::kCutShort, 2, 1},
      {"local: column missing", kLocalAvatar, Bytes({22, 8, 5}), CodeEnd::kCutShort, 3, 1},
      {"local: row and column missing", kLocalAvatar, Bytes({22, 8}), CodeEnd::kCutShort, 2, 2},
      {"local: count missing", kLocalAvatar, Bytes({25, '-'}), CodeEnd::kCutShort, 2, 1, 1, 1},
      {"local: ^Y alone", kLocalAvatar, Bytes({25}), CodeEnd::kCutShort, 1, 2},

      // AVATAR for the caller's terminal: level 0+.
      {"caller attribute", kCaller, Bytes({22, 1, 0x9F, 0xDB}), CodeEnd::kWhole, 3},
      {"caller: an attribute of ESC", kCaller, Bytes({22, 1, 27, '[', 'm'}), CodeEnd::kWhole, 3},
      {"caller position", kCaller, Bytes({22, 8, 5, 10, 0xC4}), CodeEnd::kWhole, 4},
      {"caller: command 9 has no operands", kCaller, Bytes({22, 9, 0xC9}), CodeEnd::kWhole, 2},
      {"caller: a high command byte has none", kCaller, Bytes({22, 0x9F, 0xC9}), CodeEnd::kWhole, 2},
      {"caller scroll up", kCaller, Bytes({22, 10, 1, 0x80, 2, 0x90, 3, 0xB0}), CodeEnd::kWhole, 7},
      {"caller scroll down", kCaller, Bytes({22, 11, 1, 2, 3, 4, 5, 'X'}), CodeEnd::kWhole, 7},
      {"caller area clear", kCaller, Bytes({22, 12, 0x1F, 0x80, 0x81, 0xB0}), CodeEnd::kWhole, 5},
      {"caller area fill", kCaller, Bytes({22, 13, 0x9F, 0xB2, 0x83, 0x84, 0xB0}), CodeEnd::kWhole, 6, 0, 3, 1},
      {"caller pattern repeat", kCaller, Bytes({22, 25, 2, 0xB0, 1, 0x83, 'X'}), CodeEnd::kWhole, 6, 0, 3, 2},
      {"caller empty pattern", kCaller, Bytes({22, 25, 0, 7, 'X'}), CodeEnd::kWhole, 4},
      {"caller repeat", kCaller, Bytes({25, 0xC4, 0x82, 'X'}), CodeEnd::kWhole, 3, 0, 1, 1},
      {"caller repeat of ESC", kCaller, Bytes({25, 27, 3, '[', 'm'}), CodeEnd::kWhole, 3, 0, 1, 1},
      {"caller ^L", kCaller, "\x0c\x0c", CodeEnd::kWhole, 1},
      {"caller: area fill cut at its attribute", kCaller, Bytes({22, 13}), CodeEnd::kCutShort, 2, 4},
      {"caller: area fill cut at its character", kCaller, Bytes({22, 13, 0x9F}), CodeEnd::kCutShort, 3, 3},
      {"caller: area fill cut after its character", kCaller, Bytes({22, 13, 0x9F, 0xB2}), CodeEnd::kCutShort, 4, 2,
       3, 1},
      {"caller: pattern cut before its length", kCaller, Bytes({22, 25}), CodeEnd::kCutShort, 2, 2},
      {"caller: pattern cut inside", kCaller, Bytes({22, 25, 3, 'a'}), CodeEnd::kCutShort, 4, 3, 3, 1},
      {"caller: pattern cut before its count", kCaller, Bytes({22, 25, 1, 'a'}), CodeEnd::kCutShort, 4, 1, 3, 1},
      {"caller: a long pattern", kCaller, Bytes({22, 25, 255}) + std::string(255, '\x16') + "\x01",
       CodeEnd::kWhole, 259, 0, 3, 255},
  };
  return cases;
}

TEST(ScreenCodes, EachReadingEndsEachKindOfCodeWhereItShould) {
  for (const ScanCase& c : ScanCases()) {
    const CodeScan scan = ScanCode(c.bytes, c.reading);
    const std::string what = std::string(c.what) + " (" + ReadingName(c.reading) + ")";
    EXPECT_EQ(scan.end, c.end) << what;
    EXPECT_EQ(scan.length, c.length) << what;
    if (c.end == CodeEnd::kCutShort) {
      EXPECT_EQ(scan.needed, c.needed) << what;
    }
    // Compared for every case, so the default 0 is a claim too: a colour code has no characters
    // inside it, and a run of plain text reports none either.
    EXPECT_EQ(scan.glyphs, c.glyphs) << what;
    if (c.glyphs > 0) {
      EXPECT_EQ(scan.glyphFrom, c.glyphFrom) << what;
    }
  }
}

// A code that both sides read ends in the same place for both: the local
// screen acts on exactly the bytes that the caller's terminal takes as
// that code.
TEST(ScreenCodes, CodesTheReadingsShareEndAlikeInEach) {
  const std::vector<std::string> ansi = {
      "\x1b[2J",  "\x1b[J",      "\x1b[K",  "\x1b[1;33;44m", "\x1b[m",  "\x1b[10;20H",
      "\x1b[;7f", "\x1b[3A",     "\x1b[B",  "\x1b[17C",      "\x1b[2D", "\x1b[s",
      "\x1b[u",   "\x1b[0000031m",
  };
  // Commands 9, 13 and 25 after ^V are not here because the local reading takes them as text. The
  // last entry repeats a ^V 0 times: its operand looks like a command, yet the code is three bytes
  // long in both readings.
  const std::vector<std::string> avatar = {
      Bytes({12}),       Bytes({22, 1, 0x1E}), Bytes({22, 2}),  Bytes({22, 3}),        Bytes({22, 4}),
      Bytes({22, 5}),    Bytes({22, 6}),       Bytes({22, 7}),  Bytes({22, 8, 5, 10}), Bytes({25, '-', 3}),
      Bytes({25, 22, 0}),
  };
  const auto check = [](const std::string& code, CodeReading local) {
    for (const CodeReading reading : {local, kCaller}) {
      // Z is itself a final byte in the caller's ANSI, so a scan that missed the code's own end
      // could take it in and give a length one too long.
      const CodeScan scan = ScanCode(code + "Z", reading);
      EXPECT_EQ(scan.end, CodeEnd::kWhole) << ReadingName(reading) << ": " << code.size() << " bytes";
      EXPECT_EQ(scan.length, code.size()) << ReadingName(reading);
    }
    // Cut anywhere short of its end, either reading waits for the rest
    // (but for a lone ESC, which the local screen draws).
    for (size_t cut = local == kLocalAnsi ? 2 : 1; cut < code.size(); ++cut) {
      // ESC [J has the single cut 2, and ^L has none, so for ^L the loop does not run.
      EXPECT_EQ(ScanCode(code.substr(0, cut), local).end, CodeEnd::kCutShort) << cut;
      EXPECT_EQ(ScanCode(code.substr(0, cut), kCaller).end, CodeEnd::kCutShort) << cut;
    }
  };
  for (const std::string& code : ansi) check(code, kLocalAnsi);
  for (const std::string& code : avatar) check(code, kLocalAvatar);
}

// How a reading takes a stream: each code in brackets, its bytes 'c' and
// its characters 'g', and text '.'. The stream is fed in the pieces that
// the cuts give, the reading's progress carried from one to the next.
std::string Marked(const std::string& stream, const std::vector<size_t>& cuts) {
  std::string marked;
  // Kept across all the pieces: with a new one for each piece, the rest of a cut code would be
  // read as if nothing had come before it.
  CodeProgress progress;
  size_t from = 0;
  // The cuts must rise and stay within the stream, as each piece is to - from bytes long. The
  // stream's size is added as the last end, so an empty list gives one whole piece.
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (const size_t to : ends) {
    std::string_view piece = std::string_view(stream).substr(from, to - from);
    while (!piece.empty()) {
      // Must be read before ScanCode moves the progress on. A stage other than text means that an
      // earlier piece began this code and its opening bracket is already written.
      const bool inCode = progress.stage != platform::CodeStage::kText;
      const CodeScan scan = ScanCode(piece, kCaller, progress);
      if (scan.end == CodeEnd::kText) {
        // One dot for each byte and no brackets, so a run of text split by a cut leaves the same
        // marks as an unsplit one.
        marked.append(scan.length, '.');
      } else {
        if (!inCode) marked += '[';
        for (size_t i = 0; i < scan.length; ++i) {
          // glyphFrom counts within this scan's own bytes. For 25 C4h 3 read whole it is 1, giving
          // cgc; cut after the 25, the first piece gives c and the next must report 0 to give gc.
          marked += (i >= scan.glyphFrom && i < scan.glyphFrom + scan.glyphs) ? 'g' : 'c';
        }
        // A code cut short keeps its bracket open for the next piece. A break found on the first
        // byte of a new piece must have length 0 and add only the bracket: with ESC cut off before
        // 19h, [c becomes [c].
        if (scan.end != CodeEnd::kCutShort) marked += ']';
      }
      // The byte that broke a code off is not in its length, so it is scanned again: ESC [1 80h X
      // gives [ccc] and then two dots.
      piece.remove_prefix(scan.length);
    }
    from = to;
  }
  return marked;
}

TEST(ScreenCodes, AStreamReadsTheSameInAnyPieces) {
  struct StreamCase {
    const char* what;
    std::string stream;
    std::string marked;
  };
  // In the last stream 27 and [ are the row and column of a position, and the first 0Ch is the
  // count of the repeat; only the second 0Ch is a code by itself.
  const std::vector<StreamCase> cases = {
      {"colours, text and a box", "\x1b[1;31mHi\xC9\xCD", "[ccccccc]...."},
      {"a broken sequence, then text", "\x1b[1\x80X", "[ccc].."},
      {"ESC broken off by AVATAR", "\x1b\x19\xC4\x03", "[c][cgc]"},
      {"two-byte escapes", "\x1b" "7A\x1b" "8", "[cc].[cc]"},
      {"repeat and attribute", Bytes({25, 0xC4, 3, 'a', 22, 1, 0x9F, 0xB0}), "[cgc].[ccc]."},
      {"area fill then text", Bytes({22, 13, 0x9F, 0xB2, 2, 3, 0xB0}), "[cccgcc]."},
      {"pattern repeat then text", Bytes({22, 25, 3, 'a', 22, 'b', 4, 'z'}), "[cccgggc]."},
      {"codes inside operands are operands", Bytes({22, 8, 27, '[', 25, 'a', 0x0c, 0x0c}), "[cccc][cgc][c]"},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(Marked(c.stream, {}), c.marked) << c.what << ", whole";
    std::vector<size_t> everyByte;
    for (size_t k = 1; k < c.stream.size(); ++k) {
      EXPECT_EQ(Marked(c.stream, {k}), c.marked) << c.what << ", cut at " << k;
      everyByte.push_back(k);
    }
    // Here every operand arrives alone, so the pattern's length and the number of characters still
    // to come must be held in the progress.
    EXPECT_EQ(Marked(c.stream, everyByte), c.marked) << c.what << ", a byte at a time";
  }
}

}  // namespace
