// The readings of ANSI and AVATAR codes shared by the local screen and the
// caller's character set.
#include "platform/screen_codes.h"

namespace platform {

namespace {

// The level an AVATAR command belongs to.
enum class AvatarLevel : uint8_t { kNone, kLevel0, kLevel0Plus };

// The operands of an AVATAR command: raw bytes (attributes, positions,
// line counts), then possibly one character and more raw bytes; or a
// length, that many characters, then the raw bytes after.
struct AvatarShape {
  AvatarLevel level = AvatarLevel::kNone;
  uint8_t rawBefore = 0;
  uint8_t glyph = 0;  // 1: one character after rawBefore
  uint8_t rawAfter = 0;
  bool pattern = false;
};

struct AvatarCommandShape {
  uint8_t command;
  AvatarShape shape;
};

constexpr AvatarCommandShape kAvatarCommands[] = {
    {0x01, {AvatarLevel::kLevel0, 1, 0, 0, false}},      // the attribute
    {0x02, {AvatarLevel::kLevel0, 0, 0, 0, false}},      // blink on
    {0x03, {AvatarLevel::kLevel0, 0, 0, 0, false}},      // cursor up
    {0x04, {AvatarLevel::kLevel0, 0, 0, 0, false}},      // cursor down
    {0x05, {AvatarLevel::kLevel0, 0, 0, 0, false}},      // cursor left
    {0x06, {AvatarLevel::kLevel0, 0, 0, 0, false}},      // cursor right
    {0x07, {AvatarLevel::kLevel0, 0, 0, 0, false}},      // clear to the end of the line
    {0x08, {AvatarLevel::kLevel0, 2, 0, 0, false}},      // row, column
    {0x0A, {AvatarLevel::kLevel0Plus, 5, 0, 0, false}},  // scroll an area up: lines, corners
    {0x0B, {AvatarLevel::kLevel0Plus, 5, 0, 0, false}},  // scroll an area down
    {0x0C, {AvatarLevel::kLevel0Plus, 3, 0, 0, false}},  // clear an area: attribute, lines, columns
    {0x0D, {AvatarLevel::kLevel0Plus, 1, 1, 2, false}},  // fill an area: attribute, character, lines, columns
    {0x19, {AvatarLevel::kLevel0Plus, 0, 0, 1, true}},   // repeat a pattern: length, characters, count
};

// The shapes by command byte.
struct AvatarShapes {
  AvatarShape of[256] = {};
  constexpr AvatarShapes() {
    for (const AvatarCommandShape& entry : kAvatarCommands) of[entry.command] = entry.shape;
  }
};

constexpr AvatarShapes kAvatarShapes;

// The second byte of a two-byte escape.
bool EndsEscape(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// The bytes still to come of a code cut short where progress stands.
uint16_t Needed(const CodeProgress& progress) {
  switch (progress.stage) {
    case CodeStage::kRawOperands:
      return static_cast<uint16_t>(progress.rawLeft + progress.glyphAfter + progress.rawAfter);
    case CodeStage::kGlyphOperand: return static_cast<uint16_t>(1 + progress.rawAfter);
    case CodeStage::kPatternLength: return static_cast<uint16_t>(1 + progress.rawAfter);
    case CodeStage::kPattern: return static_cast<uint16_t>(progress.patternLeft + progress.rawAfter);
    default: return 1;
  }
}

CodeScan Ended(CodeEnd end, size_t length, CodeScan scan, CodeProgress& progress) {
  progress = CodeProgress{};
  scan.end = end;
  scan.length = length;
  return scan;
}

}  // namespace

CodeScan ScanCodeByStages(std::string_view bytes, CodeReading reading, CodeProgress& progress) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  CodeScan scan;
  size_t i = 0;
  if (progress.stage == CodeStage::kText) {
    if (n == 0) return scan;
    if (!BeginsCode(p[0], reading)) {
      scan.length = TextLength(bytes, reading);
      return scan;
    }
  }
  while (i < n) {
    switch (progress.stage) {
      case CodeStage::kText:  // the byte that begins the code
        switch (p[i++]) {
          case kCodeEscape:
            // The local screen knows ESC [ alone, and an ESC that ends its
            // text begins nothing.
            if (reading == CodeReading::kLocalAnsi && n == 1) return Ended(CodeEnd::kText, 1, scan, progress);
            progress.stage = CodeStage::kEscape;
            continue;
          case kAvatarClear: return Ended(CodeEnd::kWhole, 1, scan, progress);
          case kAvatarCommand: progress.stage = CodeStage::kCommand; continue;
          default:  // ^Y: the character, then the count
            progress.stage = CodeStage::kGlyphOperand;
            progress.rawAfter = 1;
            continue;
        }
      case CodeStage::kEscape: {
        const uint8_t byte = p[i];
        if (byte == '[') {
          progress.stage = CodeStage::kSequence;
          ++i;
          continue;
        }
        if (reading == CodeReading::kLocalAnsi) return Ended(CodeEnd::kText, i, scan, progress);
        if (EndsEscape(byte)) return Ended(CodeEnd::kWhole, i + 1, scan, progress);
        return Ended(CodeEnd::kBrokenOff, i, scan, progress);
      }
      case CodeStage::kSequence: return ScanSequence(p, i, n, reading, progress);
      case CodeStage::kCommand: {
        const AvatarShape& shape = kAvatarShapes.of[p[i]];
        ++i;
        const bool known = shape.level == AvatarLevel::kLevel0 ||
                           (shape.level == AvatarLevel::kLevel0Plus && reading == CodeReading::kCaller);
        // A command the reading does not know: the terminal takes it as one
        // without operands, the local screen draws both bytes.
        if (!known) {
          return Ended(reading == CodeReading::kCaller ? CodeEnd::kWhole : CodeEnd::kText, i, scan, progress);
        }
        progress.rawAfter = shape.rawAfter;
        if (shape.pattern) {
          progress.stage = CodeStage::kPatternLength;
        } else if (shape.rawBefore > 0) {
          progress.stage = CodeStage::kRawOperands;
          progress.rawLeft = shape.rawBefore;
          progress.glyphAfter = shape.glyph;
        } else {
          return Ended(CodeEnd::kWhole, i, scan, progress);
        }
        continue;
      }
      case CodeStage::kRawOperands: {
        const size_t take = progress.rawLeft < n - i ? progress.rawLeft : n - i;
        i += take;
        progress.rawLeft = static_cast<uint8_t>(progress.rawLeft - take);
        if (progress.rawLeft > 0) break;
        if (progress.glyphAfter != 0) {
          progress.glyphAfter = 0;
          progress.stage = CodeStage::kGlyphOperand;
          continue;
        }
        return Ended(CodeEnd::kWhole, i, scan, progress);
      }
      case CodeStage::kGlyphOperand:
        scan.glyphFrom = static_cast<uint8_t>(i);
        scan.glyphs = 1;
        ++i;
        if (progress.rawAfter == 0) return Ended(CodeEnd::kWhole, i, scan, progress);
        progress.stage = CodeStage::kRawOperands;
        progress.rawLeft = progress.rawAfter;
        progress.rawAfter = 0;
        continue;
      case CodeStage::kPatternLength:
        progress.patternLeft = p[i];
        ++i;
        if (progress.patternLeft == 0) {
          if (progress.rawAfter == 0) return Ended(CodeEnd::kWhole, i, scan, progress);
          progress.stage = CodeStage::kRawOperands;
          progress.rawLeft = progress.rawAfter;
          progress.rawAfter = 0;
        } else {
          progress.stage = CodeStage::kPattern;
        }
        continue;
      case CodeStage::kPattern: {
        const size_t take = progress.patternLeft < n - i ? progress.patternLeft : n - i;
        scan.glyphFrom = static_cast<uint8_t>(i);
        scan.glyphs = static_cast<uint16_t>(take);
        i += take;
        progress.patternLeft = static_cast<uint16_t>(progress.patternLeft - take);
        if (progress.patternLeft > 0) break;
        if (progress.rawAfter == 0) return Ended(CodeEnd::kWhole, i, scan, progress);
        progress.stage = CodeStage::kRawOperands;
        progress.rawLeft = progress.rawAfter;
        progress.rawAfter = 0;
        continue;
      }
    }
    break;
  }
  scan.end = CodeEnd::kCutShort;
  scan.length = n;
  scan.needed = Needed(progress);
  return scan;
}

}  // namespace platform
