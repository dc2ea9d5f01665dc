// The two flag sets that Renegade keeps in its validation levels and user
// records.
//
// A letter flag set covers the character codes 64 ("@") to 95: code c is
// bit (c - 64) mod 8 of byte (c - 64) div 8, bit 0 the least significant.
// "A" is bit 1 of byte 0, "Z" bit 2 of byte 3; the codes 91 to 95 (bits 3
// to 7 of byte 3) belong to the layout but the door leaves them alone.
//
// A number flag set covers the flags 0 to 23: flag n is bit n mod 8 of byte
// n div 8.
#pragma once

#include <cstdint>

// Letter flags for the character codes 64 to 95.
struct LetterFlagSet {
  uint8_t bytes[4];
};

// Number flags 0 to 23.
struct NumberFlagSet {
  uint8_t bytes[3];
};

static_assert(sizeof(LetterFlagSet) == 4 && sizeof(NumberFlagSet) == 3, "flag sets are packed bit arrays");

constexpr int kFirstLetterFlag = 64;  // "@"
constexpr int kLastLetterFlag = 95;
constexpr int kLastNumberFlag = 23;

// True when the set holds the character code (64 to 95).
inline bool HasLetterFlag(const LetterFlagSet& set, int code) {
  const int bit = code - kFirstLetterFlag;
  return (set.bytes[bit / 8] >> (bit % 8)) & 1;
}

// Sets or clears the character code (64 to 95).
inline void SetLetterFlag(LetterFlagSet& set, int code, bool on) {
  const int bit = code - kFirstLetterFlag;
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  set.bytes[bit / 8] = static_cast<uint8_t>(on ? set.bytes[bit / 8] | mask : set.bytes[bit / 8] & ~mask);
}

// True when the set holds flag number n (0 to 23).
inline bool HasNumberFlag(const NumberFlagSet& set, int n) {
  return (set.bytes[n / 8] >> (n % 8)) & 1;
}

// Sets or clears flag number n (0 to 23).
inline void SetNumberFlag(NumberFlagSet& set, int n, bool on) {
  const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  set.bytes[n / 8] = static_cast<uint8_t>(on ? set.bytes[n / 8] | mask : set.bytes[n / 8] & ~mask);
}
