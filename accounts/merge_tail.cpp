// Comparing a list's tail with the delivered list a merge appended.
#include "accounts/merge_tail.h"

#include "accounts/list_lines.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

// One line of a reader, its first 255 characters, and whether a line end
// closed it.
struct Line {
  std::string text;
  size_t length = 0;
  bool whole = false;
};

bool Next(ListLineReader& reader, Line& line) {
  return NextListLine(reader, static_cast<size_t>(kMaxTextLength), line.text, line.length, line.whole);
}

// Compares the open tail with the open delivered list.
bool SameLines(ListLineReader& tail, ListLineReader& delivered) {
  Line ours;
  Line theirs;
  bool first = true;
  while (Next(tail, ours)) {
    if (!Next(delivered, theirs)) return false;
    // The merge closed a last line that had no line end of its own.
    if (first && ours.text.empty() && ours.whole && !theirs.text.empty()) {
      if (!Next(tail, ours)) return true;
    }
    first = false;
    if (ours.whole ? ours.text != theirs.text : theirs.text.compare(0, ours.text.size(), ours.text) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint16_t TailIsDelivered(const std::string& list, uint32_t from, const std::string& delivered, bool& same) {
  same = false;
  static ListLineReader tail;
  static ListLineReader source;
  if (const uint16_t error = OpenListLines(tail, list, from)) return error;
  uint16_t error = OpenListLines(source, delivered);
  if (error == platform::kDosOk) {
    same = SameLines(tail, source);
    error = CloseListLines(source);
  }
  const uint16_t closed = CloseListLines(tail);
  if (error == platform::kDosOk) error = closed;
  if (error != platform::kDosOk) same = false;
  return error;
}
