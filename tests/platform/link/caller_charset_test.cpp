// The caller's character set: code page 437 output turned into UTF-8 with
// control bytes, escape sequences and AVATAR operands left alone, UTF-8
// keys turned back, and both through the Linux driver on a real socket,
// with DEL arriving as BS in either set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "platform/linux/fossil_charset.h"
#include "platform/linux/input_wait.h"

namespace {

using link_test::Fossil;
using link_test::LinkTest;
using link_test::ReadFrom;
using link_test::Transmit;

std::string Encode(platform::Utf8OutputEncoder& encoder, const std::string& bytes) {
  // Room for every byte growing to its largest form; the extra byte keeps the buffer from being
  // empty when the input is. The encoder keeps its state between calls, so consecutive calls act
  // as one stream.
  std::vector<uint8_t> out(bytes.size() * platform::Utf8OutputEncoder::kMaxExpansion + 1);
  const size_t n = encoder.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// The string is taken by value because decoding overwrites it. The result may be shorter than the
// input, even empty while a character is still incomplete, in which case the decoder holds the
// start for the next call.
std::string Decode(platform::Utf8InputDecoder& decoder, std::string bytes) {
  const size_t n = decoder.DecodeInPlace(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes.substr(0, n);
}

struct Turn {
  const char* what;
  std::string in;
  std::string out;
};

const std::vector<Turn>& OutputCases() {
  // An operand's position decides whether it is turned. In the area fill, 9F is an attribute and
  // stays, B2 is the glyph and becomes U+2593, 83 and 84 are raw sizes, and B0 is plain text
  // again. In the pattern repeat, 02 says two glyphs follow, so 01 becomes a smiling face and not
  // a control byte, and 83 is the raw count.
  static const std::vector<Turn> cases = {
      {"box drawing", "A\xC9\xCD\xBB", "A\u2554\u2550\u2557"},
      {"shades and letters", "\xB0\xB1\xB2\x82\xE1\xFF", "\u2591\u2592\u2593\u00E9\u00DF\u00A0"},
      {"line ends, bell, backspace and DEL", "\r\n\a\b\x7f", "\r\n\a\b\x7f"},
      {"an ANSI colour then text", "\x1b[1;31;40mX\xDB", "\x1b[1;31;40mX\u2588"},
      {"ANSI clear and cursor moves", "\x1b[2J\x1b[17C\x1b[H", "\x1b[2J\x1b[17C\x1b[H"},
      {"a sequence broken by a high byte", "\x1b[1\x80", "\x1b[1\u00C7"},
      {"AVATAR attribute stays a byte", "\x16\x01\x9F\xDB", "\x16\x01\x9F\u2588"},
      {"AVATAR position stays bytes", "\x16\x08\x05\x0A\xC4", "\x16\x08\x05\x0A\u2500"},
      {"AVATAR blink has no operand", "\x16\x02\xC9", "\x16\x02\u2554"},
      {"AVATAR repeat: glyph and raw count", "\x19\xC4\x82", "\x19\u2500\x82"},
      {"AVATAR repeat of a control glyph", "\x19\x03\x05", "\x19\u2665\x05"},
      {"AVATAR pattern repeat", "\x16\x19\x02\xB0\x01\x83", "\x16\x19\x02\u2591\u263A\x83"},
      {"AVATAR area fill", "\x16\x0D\x9F\xB2\x83\x84\xB0", "\x16\x0D\x9F\u2593\x83\x84\u2591"},
      {"AVATAR area clear", "\x16\x0C\x1F\x80\x81\xB0", "\x16\x0C\x1F\x80\x81\u2591"},
      {"AVATAR scroll", std::string("\x16\x0A\x01\x80\x02\x90\x03\xB0", 8),
       "\x16\x0A\x01\x80\x02\x90\x03\u2591"},
  };
  return cases;
}

TEST(CallerCharset, OutputTurnsTextOnlyWhetherGivenWholeOrByteByByte) {
  for (const Turn& c : OutputCases()) {
    platform::Utf8OutputEncoder whole;
    EXPECT_EQ(Encode(whole, c.in), c.out) << c.what;
    platform::Utf8OutputEncoder split;
    std::string pieces;
    // One encoder sees the bytes in separate calls, so it must remember an open escape sequence or
    // awaited operands from call to call, as it would when output arrives in pieces.
    for (char byte : c.in) pieces += Encode(split, std::string(1, byte));
    EXPECT_EQ(pieces, c.out) << c.what << ", a byte at a time";
    // Whatever came before, the encoder is back in plain text after it.
    EXPECT_EQ(Encode(whole, "\xCD"), "\u2550") << "after " << c.what;
  }
}

TEST(CallerCharset, EveryUpperHalfByteComesBackFromItsUtf8Form) {
  platform::Utf8OutputEncoder encoder;
  platform::Utf8InputDecoder decoder;
  // An int counter is needed, since an 8-bit one would wrap after 0xFF and never end the loop. As
  // an example, 0x82 is encoded as C3 A9 and must decode to 0x82 again.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Decode(decoder, Encode(encoder, one)), one) << "byte " << byte;
  }
}

TEST(CallerCharset, InputKeepsAsciiTurnsUtf8AndDropsTheRest) {
  // Over-long forms are dropped whole: C0 AF and E0 80 AF would both spell a slash (2F), and C1 81
  // the letter A (41). After a sequence cut short, the byte that broke it still counts as a key.
  // Some literals are split in two because a hex escape would otherwise swallow the letter that
  // follows.
  const std::vector<Turn> cases = {
      {"ASCII and controls", "abc\r\x1b[A\x7f", "abc\r\x1b[A\x7f"},
      {"a letter of the upper half", "\u00E9", "\x82"},
      {"box drawing", "\u2554\u2550\u2557", "\xC9\xCD\xBB"},
      {"no-break space", "\u00A0", "\xFF"},
      {"a character code page 437 lacks", "a\u20ACb", "ab"},
      {"a four-byte character", "a\U0001F600b", "ab"},
      {"a control's screen glyph is no key", "\u263A", ""},
      {"a stray continuation byte", "a\x80\xBF" "b", "ab"},
      {"a sequence cut short", "\xC3" "a", "a"},
      {"over-long forms", "\xC0\xAF\xE0\x80\xAF\xC1\x81", ""},
      {"bytes that begin nothing", "\xF8\xFF\xFE", ""},
  };
  for (const Turn& c : cases) {
    platform::Utf8InputDecoder whole;
    EXPECT_EQ(Decode(whole, c.in), c.out) << c.what;
    platform::Utf8InputDecoder split;
    std::string pieces;
    for (char byte : c.in) pieces += Decode(split, std::string(1, byte));
    EXPECT_EQ(pieces, c.out) << c.what << ", a byte at a time";
  }
}

TEST(CallerCharset, SettingNamesOneOfTwoSetsPerPort) {
  // Starting from UTF-8 proves that an empty setting actively selects code page 437 and does not
  // just leave the variable alone.
  platform::CallerCharset charset = platform::CallerCharset::kUtf8;
  EXPECT_TRUE(platform::ParseCallerCharset("", charset));
  EXPECT_EQ(charset, platform::CallerCharset::kCp437);
  for (const char* utf8 : {"utf8", "UTF-8", "Utf8"}) {
    EXPECT_TRUE(platform::ParseCallerCharset(utf8, charset)) << utf8;
    EXPECT_EQ(charset, platform::CallerCharset::kUtf8) << utf8;
  }
  EXPECT_TRUE(platform::ParseCallerCharset("CP437", charset));
  EXPECT_EQ(charset, platform::CallerCharset::kCp437);
  EXPECT_FALSE(platform::ParseCallerCharset("latin1", charset));

  setenv("FOSSIL_CHARSET_COM3", "latin1", 1);
  const std::string problem = platform::FossilSettingProblem();
  // The message is kept and the variable removed before the checks, so the bad value is gone for
  // the last check below and for later tests.
  unsetenv("FOSSIL_CHARSET_COM3");
  EXPECT_NE(problem.find("FOSSIL_CHARSET_COM3"), std::string::npos) << problem;
  EXPECT_NE(problem.find("latin1"), std::string::npos) << problem;
  EXPECT_EQ(platform::FossilSettingProblem(), "");
}

// The receive side of the driver: every byte the caller sent, as 02h gives
// them.
std::string ReceiveAll(size_t count) {
  std::string keys;
  // The limit ends the loop when bytes never arrive. Turns that read a byte count as well, so no
  // more than 200 bytes can be collected.
  for (int turn = 0; turn < 200 && keys.size() < count; ++turn) {
    // The status call comes first because 02h waits for a byte when none is there, which would
    // hang the test.
    if (Fossil(0x03) & link_test::kDataReady) {
      keys.push_back(static_cast<char>(Fossil(0x02) & 0xFF));
    } else {
      platform::WaitForInput(20);
    }
  }
  return keys;
}

class CharsetLink : public LinkTest {
 protected:
  // The variable belongs to the whole process, and the code page 437 test relies on its absence.
  // Removing it here also covers a test that stopped at a failed ASSERT.
  void TearDown() override {
    unsetenv("FOSSIL_CHARSET_COM1");
    LinkTest::TearDown();
  }
};

TEST_F(CharsetLink, AUtf8CallerGetsGlyphsAndTypesLettersOfTheUpperHalf) {
  setenv("FOSSIL_CHARSET_COM1", "utf8", 1);
  OpenLink();
  Transmit("\x1b[1;36;44m\xC9\xCD\xBB\r\n");
  // 08h waits until the output has drained, so the whole text is on its way to the caller before
  // it is read back.
  Fossil(0x08);
  const std::string expected = "\x1b[1;36;44m\u2554\u2550\u2557\r\n";
  EXPECT_EQ(ReadFrom(caller_, expected.size()), expected);

  // A character split between two reads, then DEL for Backspace.
  ASSERT_EQ(write(caller_, "\xC3", 1), 1);
  platform::WaitForInput(50);
  // The status call gives the driver a turn with C3 alone. The A9 that completes the letter is
  // written only afterwards.
  Fossil(0x03);
  ASSERT_EQ(write(caller_, "\xA9x\x7f\xE2\x82\xAC", 6), 6);
  // Seven bytes give three keys: C3 A9 becomes 82, x stays, 7F becomes BS, and the three bytes of
  // the euro sign vanish. The status check that follows makes sure nothing of them is left
  // waiting.
  EXPECT_EQ(ReceiveAll(3), "\x82x\b") << "the euro sign has no code page 437 form";
  EXPECT_FALSE(Fossil(0x03) & link_test::kDataReady);
}

TEST_F(CharsetLink, ACodePage437CallerGetsBytesAsTheyAreAndDelAsBackspace) {
  OpenLink();
  const std::string bytes = "\xC9\xCD\xBB\x16\x01\x9F\x7f";
  Transmit(bytes);
  Fossil(0x08);
  // DEL goes out to the caller unchanged; only a DEL that comes in is turned into BS.
  EXPECT_EQ(ReadFrom(caller_, bytes.size()), bytes);
  ASSERT_EQ(write(caller_, "a\x7f\b\xC3\xA9", 5), 5);
  // C3 A9 arrives as two separate keys here, where a UTF-8 caller's driver would join them into
  // 82.
  EXPECT_EQ(ReceiveAll(5), "a\b\b\xC3\xA9");
}

}  // namespace
