// Little-endian integers inside the BBS's records. The records keep them
// at odd offsets (USERS.DAT has a 16-bit tally at byte 421), so they are
// byte arrays read and written one byte at a time, whatever the host's own
// byte order and alignment.
#pragma once

#include <cstdint>

// A 16-bit field, least significant byte first.
struct Le16 {
  uint8_t bytes[2];
};

// A 32-bit field, least significant byte first.
struct Le32 {
  uint8_t bytes[4];
};

static_assert(sizeof(Le16) == 2 && sizeof(Le32) == 4 && alignof(Le16) == 1 && alignof(Le32) == 1,
              "record integers add no padding");

// The value of a 16-bit field.
inline uint16_t LittleEndianValue(const Le16& field) {
  return static_cast<uint16_t>(field.bytes[0] | (field.bytes[1] << 8));
}

// The value of a 32-bit field.
inline uint32_t LittleEndianValue(const Le32& field) {
  return static_cast<uint32_t>(field.bytes[0]) | (static_cast<uint32_t>(field.bytes[1]) << 8) |
         (static_cast<uint32_t>(field.bytes[2]) << 16) | (static_cast<uint32_t>(field.bytes[3]) << 24);
}

// Stores a 16-bit value into the field, least significant byte first.
inline void StoreLittleEndian(Le16& field, uint16_t value) {
  field.bytes[0] = static_cast<uint8_t>(value);
  field.bytes[1] = static_cast<uint8_t>(value >> 8);
}

// Stores a 32-bit value into the field, least significant byte first.
inline void StoreLittleEndian(Le32& field, uint32_t value) {
  for (int i = 0; i < 4; ++i) field.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
