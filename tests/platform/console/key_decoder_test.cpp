// Terminal key bytes to PC key bytes.
#include "platform/linux/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

using platform::KeyDecoder;

namespace {

// Feeds bytes and returns the keys that came out.
std::string Decode(KeyDecoder& decoder, const std::string& bytes) {
  // All bytes go in before the first key is taken out, so the decoder has to queue its keys in
  // order.
  for (char byte : bytes) decoder.Feed(static_cast<uint8_t>(byte));
  std::string keys;
  while (decoder.HasKey()) keys += static_cast<char>(decoder.NextKey());
  return keys;
}

// The zero byte is built by count, because a "\0" literal would convert to an empty string. Up
// becomes the two bytes 0, 72.
std::string Extended(uint8_t scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

// What a terminal sends and the PC key bytes it is.
struct KeyCase {
  const char* name;
  // Both strings carry their own length, since an extended key begins with a zero byte that would
  // end a C string.
  std::string sent;
  std::string keys;
};

// One key can arrive in several forms: Home as ESC [ H, ESC O H, ESC [ 1 ~ or ESC [ 7 ~, each
// giving 0, 71. Modifiers are dropped, so Ctrl+Up is plain Up. UTF-8 comes out as its code page
// 437 byte: C3 A9 gives 0x82.
const KeyCase kKeyCases[] = {
    {"Up", "\x1b[A", Extended(72)},         {"Up application", "\x1bOA", Extended(72)},
    {"Down", "\x1b[B", Extended(80)},       {"Down application", "\x1bOB", Extended(80)},
    {"Left", "\x1b[D", Extended(75)},       {"Left application", "\x1bOD", Extended(75)},
    {"Right", "\x1b[C", Extended(77)},      {"Right application", "\x1bOC", Extended(77)},
    {"Home", "\x1b[H", Extended(71)},       {"Home application", "\x1bOH", Extended(71)},
    {"Home vt", "\x1b[1~", Extended(71)},   {"Home rxvt", "\x1b[7~", Extended(71)},
    {"End", "\x1b[F", Extended(79)},        {"End application", "\x1bOF", Extended(79)},
    {"End vt", "\x1b[4~", Extended(79)},    {"End rxvt", "\x1b[8~", Extended(79)},
    {"PgUp", "\x1b[5~", Extended(73)},      {"PgDn", "\x1b[6~", Extended(81)},
    {"Ins", "\x1b[2~", Extended(82)},       {"Del", "\x1b[3~", Extended(83)},
    {"F1", "\x1bOP", Extended(59)},         {"F2", "\x1bOQ", Extended(60)},
    {"F3", "\x1bOR", Extended(61)},         {"F4", "\x1bOS", Extended(62)},
    {"F1 vt", "\x1b[11~", Extended(59)},    {"F2 vt", "\x1b[12~", Extended(60)},
    {"F3 vt", "\x1b[13~", Extended(61)},    {"F4 vt", "\x1b[14~", Extended(62)},
    {"F5", "\x1b[15~", Extended(63)},       {"F6", "\x1b[17~", Extended(64)},
    {"F7", "\x1b[18~", Extended(65)},       {"F8", "\x1b[19~", Extended(66)},
    {"F9", "\x1b[20~", Extended(67)},       {"F10", "\x1b[21~", Extended(68)},
    {"F1 linux", "\x1b[[A", Extended(59)},  {"F5 linux", "\x1b[[E", Extended(63)},
    {"Ctrl+Up", "\x1b[1;5A", Extended(72)}, {"Shift+Del", "\x1b[3;2~", Extended(83)},
    {"Backspace as DEL", "\x7f", "\x08"},   {"Backspace as BS", "\x08", "\x08"},
    {"Enter", "\r", "\r"},                  {"Ctrl+C", "\x03", "\x03"},
    {"Ctrl+S", "\x13", "\x13"},             {"letters", "aZ9 ", "aZ9 "},
    {"Esc then a key", "\x1bx", "\x1bx"},   {"two Esc then Up", "\x1b\x1b\x1b[A", "\x1b\x1b" + Extended(72)},
    {"e acute in UTF-8", "\xc3\xa9", "\x82"}, {"box line in UTF-8", "\xe2\x94\x80", "\xc4"},
};

}  // namespace

TEST(KeyDecoder, EveryKnownKeyDecodes) {
  for (const KeyCase& key : kKeyCases) {
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, key.sent), key.keys) << key.name;
    // A finished key must leave nothing pending, or the next key's bytes would be joined to it.
    EXPECT_FALSE(decoder.Incomplete()) << key.name;
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
  for (const KeyCase& key : kKeyCases) {
    // Both parts keep at least one byte: the five bytes of F5 give four splits, and a one-byte key
    // gives none.
    for (size_t split = 1; split < key.sent.size(); ++split) {
      KeyDecoder decoder;
      // Keys already complete in the first part are collected here: "aZ9 " split at 2 gives "aZ",
      // then "9 ".
      std::string first = Decode(decoder, key.sent.substr(0, split));
      std::string rest = Decode(decoder, key.sent.substr(split));
      EXPECT_EQ(first + rest, key.keys) << key.name << " split at " << split;
    }
  }
}

TEST(KeyDecoder, LoneEscapeIsTheEscKeyOnlyOnceNothingFollows) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b"), "");
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Flush();
  EXPECT_EQ(Decode(decoder, ""), "\x1b");
  EXPECT_FALSE(decoder.Incomplete());
  // The flushed ESC must not linger: this new one starts a sequence of its own.
  EXPECT_EQ(Decode(decoder, "\x1b[A"), Extended(72));
}

TEST(KeyDecoder, UnknownOrBrokenSequencesAreDroppedWhole) {
  // The byte that cuts a sequence short is not lost with it: in ESC [ 1 CR the CR still arrives as
  // Enter. An unknown but complete sequence goes up to its final byte, so of ESC [ 99 ~ a just the
  // "a" is left.
  const KeyCase cases[] = {
      {"unknown tilde key", "\x1b[99~a", "a"},
      {"bracketed paste marks", "\x1b[200~hi\x1b[201~", "hi"},
      {"unknown SS3 key", "\x1bOxb", "b"},
      {"F12", "\x1b[24~", ""},
      {"overlong", "\x1b[" + std::string(40, '1') + "~c", "c"},
      {"cut by a control", "\x1b[1\r", "\r"},
      {"cut by another sequence", "\x1b[1\x1b[B", Extended(80)},
      {"stray UTF-8 continuation", "\x80z", "z"},
      {"UTF-8 cut short", "\xe2\x94q", "q"},
      {"character outside code page 437", "\xe2\x82\xac", ""},
  };
  for (const KeyCase& key : cases) {
    KeyDecoder decoder;
    std::string keys = Decode(decoder, key.sent);
    EXPECT_EQ(keys, key.keys) << key.name;
    // A leaked ESC would look like a press of the Esc key.
    EXPECT_EQ(keys.find('\x1b'), std::string::npos) << key.name;
  }
}

TEST(KeyDecoder, FlushDropsASequenceCutShort) {
  const char* const cut[] = {"\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\xe2\x94"};
  for (const char* bytes : cut) {
    KeyDecoder decoder;
    Decode(decoder, bytes);
    // The message skips the first byte, so that a failure does not print a live escape sequence.
    EXPECT_TRUE(decoder.Incomplete()) << bytes + 1;
    decoder.Flush();
    // Without the flush, "k" would be taken as the final byte of a sequence such as ESC [ 1 ;.
    EXPECT_EQ(Decode(decoder, "k"), "k") << bytes + 1;
  }
}
