// Decodes the bytes that a terminal sends for keys into the PC keyboard's
// key bytes: ordinary characters as themselves, cursor and function keys as
// code 0 followed by their scan code. Escape sequences follow ECMA-48 (CSI
// and SS3 forms) plus the Linux console's ESC [ [ A..E for F1 to F5; the
// terminal sends no timing, so a lone ESC is told from the start of a
// sequence by whoever feeds the bytes, through Flush.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

// A stream decoder: bytes in through Feed, key bytes out through NextKey.
class KeyDecoder {
 public:
  // Takes one byte from the terminal.
  void Feed(uint8_t byte);
  // No further byte came soon enough: a lone ESC is the Esc key; a sequence
  // or a UTF-8 character cut short is dropped.
  void Flush();
  // True while an escape sequence or a UTF-8 character is begun but not done.
  bool Incomplete() const { return state_ != State::kGround; }
  bool HasKey() const { return !keys_.empty(); }
  // The next key byte; only when HasKey.
  uint8_t NextKey();

 private:
  // Where the decoder stands within a multi-byte input.
  enum class State { kGround, kEscape, kControlSequence, kSingleShift, kLinuxFunction, kUtf8 };

  // One byte in each state: between keys, after ESC, inside a sequence,
  // inside a UTF-8 character.
  void FeedGround(uint8_t byte);
  void FeedEscape(uint8_t byte);
  void FeedSequence(uint8_t byte);
  void FeedUtf8(uint8_t byte);
  // A sequence is complete: its key, if it is one, is queued.
  void FinishSequence();
  // Drops the sequence begun and takes the byte as a new start.
  void Abandon(uint8_t byte);

  std::deque<uint8_t> keys_;
  State state_ = State::kGround;
  std::string sequence_;        // the bytes after ESC so far
  char32_t codePoint_ = 0;      // UTF-8 character being assembled
  int continuationsLeft_ = 0;   // its continuation bytes still to come
};

}  // namespace platform
