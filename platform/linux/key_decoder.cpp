// Terminal key input to PC key bytes. Deviations from a full ECMA-48 reader:
// modifier parameters (ESC [ 1 ; 5 A for Ctrl+Up) are ignored, so a modified
// key reads as the plain key; sequences of no known key are dropped whole;
// ESC followed by a byte that starts no sequence is the Esc key and then that
// byte (how terminals send Alt+key).
#include "platform/linux/key_decoder.h"

#include <string_view>

#include "platform/linux/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kExtendedPrefix = 0;
// Longer sequences are no key's; they are read to their end and dropped.
constexpr size_t kLongestSequence = 16;

// A key's sequence after ESC (modifiers removed) and its PC scan code.
struct SequenceKey {
  std::string_view sequence;
  uint8_t scanCode;
};

constexpr SequenceKey kSequenceKeys[] = {
    // cursor keys: normal and application mode
    {"[A", 72}, {"OA", 72},   // Up
    {"[B", 80}, {"OB", 80},   // Down
    {"[D", 75}, {"OD", 75},   // Left
    {"[C", 77}, {"OC", 77},   // Right
    // editing keys
    {"[H", 71}, {"OH", 71}, {"[1~", 71}, {"[7~", 71},  // Home
    {"[F", 79}, {"OF", 79}, {"[4~", 79}, {"[8~", 79},  // End
    {"[5~", 73},                                       // PgUp
    {"[6~", 81},                                       // PgDn
    {"[2~", 82},                                       // Ins
    {"[3~", 83},                                       // Del
    {"[Z", 15},                                        // Shift+Tab
    // function keys
    {"OP", 59}, {"OQ", 60}, {"OR", 61}, {"OS", 62},
    {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62}, {"[15~", 63},
    {"[17~", 64}, {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68},
    {"[[A", 59}, {"[[B", 60}, {"[[C", 61}, {"[[D", 62}, {"[[E", 63},  // Linux console
};

// The PC scan code of a sequence after ESC, or -1.
int ScanCodeOf(std::string_view sequence) {
  for (const SequenceKey& key : kSequenceKeys) {
    if (key.sequence == sequence) return key.scanCode;
  }
  return -1;
}

// The sequence without its modifier parameter: "[1;5A" is "[A", "[3;2~" is "[3~".
std::string WithoutModifiers(const std::string& sequence) {
  size_t separator = sequence.find(';');
  if (separator == std::string::npos) return sequence;
  std::string head = sequence.substr(0, separator);
  char final = sequence.back();
  if (final != '~' && head.size() == 2 && head[1] == '1') head.resize(1);
  return head + final;
}

// The byte classes of ECMA-48 control sequences, and UTF-8's continuation bytes.
bool IsFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround: FeedGround(byte); break;
    case State::kEscape: FeedEscape(byte); break;
    case State::kControlSequence:
    case State::kSingleShift:
    case State::kLinuxFunction: FeedSequence(byte); break;
    case State::kUtf8: FeedUtf8(byte); break;
  }
}

void KeyDecoder::Flush() {
  if (state_ == State::kEscape) keys_.push_back(kEscape);
  state_ = State::kGround;
  sequence_.clear();
}

uint8_t KeyDecoder::NextKey() {
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::FeedGround(uint8_t byte) {
  if (byte == kEscape) {
    state_ = State::kEscape;
    sequence_.clear();
  } else if (byte == kDelete) {
    // Terminals send DEL for Backspace; the PC key is BS.
    keys_.push_back(kBackspace);
  } else if (byte < 0x80) {
    keys_.push_back(byte);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    continuationsLeft_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    codePoint_ = byte & (0x3F >> continuationsLeft_);
    state_ = State::kUtf8;
  }
  // A stray continuation byte or an invalid lead byte is no key.
}

void KeyDecoder::FeedEscape(uint8_t byte) {
  if (byte == '[') {
    state_ = State::kControlSequence;
    sequence_.assign(1, '[');
  } else if (byte == 'O') {
    state_ = State::kSingleShift;
    sequence_.assign(1, 'O');
  } else if (byte == kEscape) {
    // The first ESC was the key; the second may begin a sequence.
    keys_.push_back(kEscape);
  } else {
    keys_.push_back(kEscape);
    state_ = State::kGround;
    FeedGround(byte);
  }
}

void KeyDecoder::FeedSequence(uint8_t byte) {
  if (state_ == State::kControlSequence && sequence_ == "[" && byte == '[') {
    state_ = State::kLinuxFunction;
    sequence_ += '[';
  } else if (IsFinalByte(byte)) {
    sequence_ += static_cast<char>(byte);
    FinishSequence();
  } else if (IsParameterByte(byte) && state_ != State::kLinuxFunction) {
    if (sequence_.size() < kLongestSequence) sequence_ += static_cast<char>(byte);
  } else {
    Abandon(byte);
  }
}

void KeyDecoder::FinishSequence() {
  // An overlong sequence was cut while reading; it matches no key then.
  int scanCode = sequence_.size() < kLongestSequence ? ScanCodeOf(WithoutModifiers(sequence_)) : -1;
  if (scanCode >= 0) {
    keys_.push_back(kExtendedPrefix);
    keys_.push_back(static_cast<uint8_t>(scanCode));
  }
  state_ = State::kGround;
  sequence_.clear();
}

void KeyDecoder::Abandon(uint8_t byte) {
  // A byte that cannot continue the sequence ends it unread; the byte
  // itself is taken afresh.
  state_ = State::kGround;
  sequence_.clear();
  FeedGround(byte);
}

void KeyDecoder::FeedUtf8(uint8_t byte) {
  if (!IsContinuation(byte)) {
    Abandon(byte);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  if (--continuationsLeft_ > 0) return;
  state_ = State::kGround;
  int character = Cp437UpperHalfByte(codePoint_);
  if (character >= 0) keys_.push_back(static_cast<uint8_t>(character));
}

}  // namespace platform
