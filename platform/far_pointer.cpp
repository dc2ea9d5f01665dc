// Far pointers to driver texts. A driver hands the door a segment and an
// offset, as it did in real memory; here the segment names an entry of a
// small table of texts and the offset counts into that text. Texts are found
// again by address, so a driver that asks for the same text twice gets the
// same pointer and the table does not fill up.
#include "platform/far_pointer.h"

#include <cstring>

namespace platform {

namespace {

constexpr uint16_t kFirstSegment = 0xC800;  // in the old adapter ROM area
constexpr int kTexts = 64;

// The registered texts; when all are taken, the oldest entry is reused.
const char* farTexts[kTexts] = {};
int nextFarEntry = 0;

}  // namespace

void MakeFarPointer(const char* text, uint16_t& segment, uint16_t& offset) {
  offset = 0;
  int entry = -1;
  for (int i = 0; i < kTexts; ++i) {
    if (farTexts[i] == text) entry = i;
  }
  if (entry < 0) {
    entry = nextFarEntry;
    nextFarEntry = (nextFarEntry + 1) % kTexts;
    farTexts[entry] = text;
  }
  segment = static_cast<uint16_t>(kFirstSegment + entry);
}

const char* FarText(uint16_t segment, uint16_t offset) {
  if (segment < kFirstSegment || segment >= kFirstSegment + kTexts) return "";
  const char* text = farTexts[segment - kFirstSegment];
  if (text == nullptr || offset > std::strlen(text)) return "";
  return text + offset;
}

}  // namespace platform
