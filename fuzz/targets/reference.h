// Reference readings of the door's text rules, written plainly over a
// whole buffer so that the streamed, buffered code of the door can be
// compared with them byte for byte:
//   - text files: a byte-order mark at the start is skipped; a line ends
//     at CR, at CR LF (the LF belongs to the line end) or at a lone LF; a
//     Ctrl-Z ends the data; a line cut to 255 keeps its first 255
//     characters and skips the rest up to its end;
//   - appending: a Ctrl-Z among the last 128 bytes cuts the file at the
//     first such Ctrl-Z;
//   - numbers: blanks, an optional sign, decimal digits or "$" and
//     hexadecimal digits to the end of the text, inside the 32-bit signed
//     range; anything else reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

constexpr char kCtrlZ = 0x1A;

// The UTF-8 byte-order mark, which is no part of a text file's data.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of a text file's bytes.
inline std::vector<std::string> ReferenceLines(std::string_view bytes, bool cutAt255) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  const std::string_view data = bytes.substr(0, bytes.find(kCtrlZ));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = at;
    while (end < data.size() && data[end] != '\r' && data[end] != '\n') ++end;
    std::string line(data.substr(at, end - at));
    if (cutAt255 && line.size() > 255) line.resize(255);
    lines.push_back(line);
    if (end == data.size()) break;
    at = end + 1;
    if (data[end] == '\r' && at < data.size() && data[at] == '\n') ++at;
  }
  return lines;
}

// What stays of a file opened for appending: all of it, or the part before
// the first Ctrl-Z among its last 128 bytes.
inline std::string ReferenceAppendKeeps(std::string_view bytes) {
  const size_t tail = bytes.size() > 128 ? bytes.size() - 128 : 0;
  const size_t cut = bytes.find(kCtrlZ, tail);
  return std::string(bytes.substr(0, cut));
}

// True when data is not empty and its last byte ends no line.
inline bool ReferenceLastLineOpen(std::string_view data) {
  return !data.empty() && data.back() != '\r' && data.back() != '\n';
}

// The same for a file as it is opened for appending: one that holds only
// the byte-order mark has no line open.
inline bool ReferenceOpenedLastLineOpen(std::string_view kept) {
  return kept != kByteOrderMark && ReferenceLastLineOpen(kept);
}

inline int ReferenceDigit(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number a text reads as. Leading zeros are dropped first, so that the
// digit count alone rules out values far out of range before any sum.
inline int32_t ReferenceNumber(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (ReferenceDigit(c, base) < 0) return 0;
  }
  const size_t significant = text.find_first_not_of('0');
  if (significant == std::string_view::npos) return 0;
  text.remove_prefix(significant);
  if (text.size() > (base == 10 ? 10u : 8u)) return 0;
  uint64_t magnitude = 0;
  for (char c : text) magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(ReferenceDigit(c, base));
  if (negative) {
    if (magnitude > 2147483648u) return 0;
    return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  }
  if (magnitude > 2147483647u) return 0;
  return static_cast<int32_t>(magnitude);
}

inline std::string ReferenceRemoveBlanks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ') kept.push_back(c);
  }
  return kept;
}

inline std::string ReferenceUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

}  // namespace fuzz
