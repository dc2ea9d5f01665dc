// Sweeps over blocks of list lines.
#include "accounts/list_blocks.h"

#include <cstdint>
#include <cstring>

#include "accounts/list_files.h"

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

bool LinesArePlain(const char* bytes, size_t size, size_t longest) {
  if (size == 0) return true;
  if (size < 2 || bytes[size - 1] != '\n' || bytes[0] == '\n') return false;
  // Every LF follows a CR and every CR comes before an LF, and there is no
  // Ctrl-Z: one branch-free sweep that the compiler turns into vector code.
  // The findings are gathered in bytes, not in wider words, so that a vector
  // register holds as many bytes of the block as it can: a wider gathering
  // spends most of the sweep spreading bytes out to it.
  const auto* data = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t bad = 0;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t c = data[i];
    const uint8_t before = data[i - 1];
    bad |= static_cast<uint8_t>((c == '\n') ^ (before == '\r'));
    bad |= static_cast<uint8_t>(c == static_cast<uint8_t>(kCtrlZ));
  }
  bad |= static_cast<uint8_t>(data[0] == static_cast<uint8_t>(kCtrlZ));
  if (bad != 0) return false;
  // No line longer than `longest`: the characters since the last LF, its CR
  // included, never pass longest + 1.
  const size_t limit = longest + 1;
  if (limit >= 128) {
    // When every 64-byte piece holds an LF, no two LFs are more than 127
    // bytes apart; only a block that fails this is counted byte by byte.
    constexpr size_t kPiece = 64;
    bool everyPiece = true;
    size_t at = 0;
    for (; at + kPiece <= size && everyPiece; at += kPiece) {
      uint8_t found = 0;
      for (size_t i = 0; i < kPiece; ++i) found |= static_cast<uint8_t>(data[at + i] == '\n');
      everyPiece = found != 0;
    }
    // The last, shorter piece ends in the block's last LF.
    if (everyPiece) return true;
  }
  size_t run = 0;
  size_t longestRun = 0;
  for (size_t i = 0; i < size; ++i) {
    run = bytes[i] == '\n' ? 0 : run + 1;
    longestRun = run > longestRun ? run : longestRun;
  }
  return longestRun <= limit;
}

// Gathered in bytes for the same reason as in LinesArePlain.
bool HoldsLowerCase(const char* bytes, size_t size) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t found = 0;
  for (size_t i = 0; i < size; ++i) found |= static_cast<uint8_t>(static_cast<uint8_t>(data[i] - 'a') < 26u);
  return found != 0;
}

size_t EndOfLastLine(const char* bytes, size_t size) {
  const void* last = memrchr(bytes, '\n', size);
  return last == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(last) - bytes) + 1;
}

size_t FindPlainEntry(const char* bytes, size_t size, size_t from, std::string_view id) {
  if (id.empty()) return size;
  while (from < size) {
    const void* hit = memmem(bytes + from, size - from, id.data(), id.size());
    if (hit == nullptr) return size;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - bytes);
    const bool startsLine = at == 0 || bytes[at - 1] == '\n';
    // In plain lines every line ends in CR LF, so a hit never runs past the
    // block's end without meeting a CR first.
    const bool wholeEntry = id.size() == kEntryLength || (at + id.size() < size && bytes[at + id.size()] == '\r');
    if (startsLine && wholeEntry) return at;
    from = at + 1;
  }
  return size;
}
