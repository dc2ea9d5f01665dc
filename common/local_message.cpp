// Messages for the sysop alone.
#include "common/local_message.h"

// Writes each message to the console at once, and also holds early notices in one shared list
// until a single replay, after which no more are kept.
void WriteLocalMessage(std::string_view text, MessageStart start) {
  WithLocalMessageEcho([&] {
    // Columns count from 1: at column 1 OwnLine adds nothing, while AfterLineEnd leaves a blank
    // line.
    if (start == MessageStart::AfterLineEnd || (start == MessageStart::OwnLine && platform::CursorColumn() != 1)) {
      platform::ConsoleNewLine();
    }
    platform::ConsoleWriteText(text);
    platform::ConsoleNewLine();
  });
}

namespace {

struct EarlyNotices {
  std::vector<std::string> kept;
  bool repeated = false;
};

EarlyNotices& Notices() {
  static EarlyNotices notices;
  return notices;
}

}  // namespace

void WriteEarlyNotice(std::string_view text) {
  WriteLocalMessage(text, MessageStart::OwnLine);
  EarlyNotices& notices = Notices();
  // A run that goes wrong over and over keeps only the first few.
  if (!notices.repeated && notices.kept.size() < 20) notices.kept.emplace_back(text);
}

void RepeatEarlyNotices() {
  EarlyNotices& notices = Notices();
  if (notices.repeated) return;
  // Set on a headless console too, so later notices are still written but no longer added to the
  // list.
  notices.repeated = true;
  if (!platform::ConsoleIsHeadless()) {
    for (const std::string& text : notices.kept) WriteLocalMessage(text, MessageStart::OwnLine);
  }
  notices.kept.clear();
}
