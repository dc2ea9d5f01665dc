// The line editor. Control keys: BS erases one character, TAB inserts up to
// five blanks, CR ends the line, Ctrl-X erases the line, Ctrl-Y the last word.
#include "term/line_input.h"

#include "common/bounded_text.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "door/key_wait.h"
#include "term/output.h"

namespace {

constexpr char kBackspace = 8;
constexpr char kTab = 9;
constexpr char kReturn = 13;
constexpr char kEraseLine = 24;
constexpr char kEraseWord = 25;
constexpr int kLongestLine = 80;

// The keys a full line still takes.
bool FullLineKey(char key) {
  return key == kBackspace || key == kReturn || key == kEraseLine || key == kEraseWord;
}

// Waits for a key the editor takes; false when the caller went off line
// while refused keys came in.
bool ReadAcceptedKey(bool full, bool upperCase, const std::string& accepted, char& key) {
  for (;;) {
    key = WaitKey();
    if (!full && upperCase && key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    if (full ? FullLineKey(key) : CharInSet(key, accepted)) return true;
    if (!doorSession.online) return false;
  }
}

void EraseLastWord(std::string& line) {
  while (!line.empty() && line.back() != ' ') {
    line.pop_back();
    EraseChars(1);
  }
  if (!line.empty()) {
    line.pop_back();
    EraseChars(1);
  }
}

}  // namespace

std::string InputLine(uint16_t maxLength, bool upperCase) {
  DoorSession& session = doorSession;
  // Lengths above 80 are taken as 80; a longer preset is cut to the length.
  const size_t longest = maxLength > kLongestLine ? kLongestLine : maxLength;
  std::string line(session.presetInput.View().substr(0, longest));
  session.presetInput = "";
  std::string accepted = std::string("\b\t\r\x18\x19") + session.validChars.Text();
  if (accepted.size() > 255) accepted.resize(255);
  for (;;) {
    char key = 0;
    if (!ReadAcceptedKey(line.size() >= longest, upperCase, accepted, key)) return line;
    switch (key) {
      case kEraseWord: EraseLastWord(line); break;
      case kEraseLine:
        EraseChars(static_cast<int16_t>(line.size()));
        line.clear();
        break;
      case kTab: {
        size_t n = longest - line.size();
        if (n > 5) n = 5;
        WriteText(std::string(n, ' '));
        line.append(n, ' ');
        break;
      }
      case kBackspace:
        if (!line.empty()) {
          EraseChars(1);
          line.pop_back();
        }
        break;
      case kReturn: return line;
      default:
        WriteText(std::string(1, session.echoChar != 0 ? session.echoChar : key));
        line.push_back(key);
        break;
    }
    if (!session.online) return line;
  }
}
