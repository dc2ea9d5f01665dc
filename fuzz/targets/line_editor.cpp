// Keys of any bytes typed into the line editor, with a CR at the end so
// that it returns. The line must be what a plain model of the editor makes
// of the keys, never longer than its length, made of accepted characters
// (or blanks from TAB), upper-case when asked; the caller must receive
// exactly the model's echo, and reading that echo as a terminal would (BS
// one column back, anything else written at the cursor) must show the line
// and nothing after it.
//
// Input: the length (1 to 80), option bits (0 upper case, 1 keys from the
// caller instead of the local keyboard, 2 own accepted characters, 3 an
// echo character, 4 a preset text), the option's bytes in that order, then
// the keys.
#include <string>

#include "door/door_session.h"
#include "door/link.h"
#include "fuzz/targets/stand_ins.h"
#include "fuzz/targets/support.h"
#include "fuzz/targets/targets.h"
#include "term/line_input.h"

namespace line_editor_fuzz {

constexpr char kBackspace = 8;
constexpr char kTab = 9;
constexpr char kReturn = 13;
constexpr char kEraseLine = 24;
constexpr char kEraseWord = 25;

// The editor as a model: the line, what the caller was sent, and what each
// character of the line shows as on the caller's screen.
struct EditorModel {
  size_t longest = 0;
  bool upperCase = false;
  std::string accepted;  // the five control keys, then the valid characters, cut to 255
  char echo = 0;
  std::string line;
  std::string shown;
  std::string sent;

  void EraseOne() {
    line.pop_back();
    shown.pop_back();
    sent += "\b \b";
  }

  // Takes one key; false once the line is finished.
  bool Key(char key) {
    if (key == 0) return true;  // the key wait never hands out code 0
    const bool full = line.size() >= longest;
    if (full) {
      if (key != kBackspace && key != kReturn && key != kEraseLine && key != kEraseWord) return true;
    } else {
      if (upperCase && key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
      if (accepted.find(key) == std::string::npos) return true;
    }
    switch (key) {
      case kReturn: return false;
      case kBackspace:
        if (!line.empty()) EraseOne();
        break;
      case kEraseLine: {
        const size_t n = line.size();
        sent += std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b');
        line.clear();
        shown.clear();
        break;
      }
      case kEraseWord:
        while (!line.empty() && line.back() != ' ') EraseOne();
        if (!line.empty()) EraseOne();
        break;
      case kTab: {
        const size_t n = longest - line.size() < 5 ? longest - line.size() : 5;
        line.append(n, ' ');
        shown.append(n, ' ');
        sent.append(n, ' ');
        break;
      }
      default: {
        const char face = echo != 0 ? echo : key;
        line += key;
        shown += face;
        sent += face;
        break;
      }
    }
    return true;
  }
};

// The caller's screen line after the bytes, starting with the cursor after
// the text that was already shown.
std::string ScreenAfter(const std::string& before, const std::string& bytes, size_t& cursor) {
  std::string screen = before;
  cursor = before.size();
  for (char c : bytes) {
    if (c == '\b') {
      if (cursor > 0) --cursor;
      continue;
    }
    if (cursor == screen.size()) screen += c; else screen[cursor] = c;
    ++cursor;
  }
  return screen;
}

}  // namespace line_editor_fuzz

int FuzzLineEditor(const uint8_t* data, size_t size) {
  using namespace line_editor_fuzz;
  fuzz::PrepareProcess();
  fuzz::InputBytes input(data, size);
  const uint16_t maxLength = static_cast<uint16_t>(1 + input.Byte() % 80);
  const uint8_t options = input.Byte();
  const bool upperCase = (options & 1) != 0;
  const bool fromCaller = (options & 2) != 0;

  fuzz::StandIns& standIns = fuzz::SessionStandIns();
  standIns.Renew();
  InitDoorSession();
  StartLink(1, 38400, "CALLER", "CALLER", 3600, EmulationMode::Plain, 0);
  FUZZ_CHECK(doorSession.status == SessionStatus::Ok);
  DoorSession& session = doorSession;
  if ((options & 4) != 0) session.validChars = input.Take(input.Byte());
  if ((options & 8) != 0) session.echoChar = static_cast<char>(32 + input.Byte() % 95);
  std::string preset;
  if ((options & 16) != 0) {
    preset = input.Take(input.Byte() % (maxLength + 1));
    session.presetInput = preset;
  }
  const std::string keys = input.Rest() + "\r";

  EditorModel model;
  model.longest = maxLength;
  model.upperCase = upperCase;
  model.accepted = std::string("\b\t\r\x18\x19") + session.validChars.Text();
  if (model.accepted.size() > 255) model.accepted.resize(255);
  model.echo = session.echoChar;
  model.line = preset;
  model.shown = preset;
  for (char key : keys) {
    if (!model.Key(key)) break;
  }

  // Keys from the caller leave the local keyboard's test empty once each;
  // beyond that, an empty test means the editor waits for a key that never
  // comes, and the console ends the run instead of hanging.
  standIns.Console().idleLimit = static_cast<int>(keys.size()) + 100;
  if (fromCaller) {
    standIns.Fossil().QueueInput(keys);
  } else {
    standIns.Console().PushText(keys);
  }
  standIns.Fossil().ClearRecord();
  const std::string line = InputLine(maxLength, upperCase);

  FUZZ_CHECK(line.size() <= maxLength);
  if (preset.empty()) {
    const std::string valid = session.validChars.Text();
    for (char c : line) {
      FUZZ_CHECK(c == ' ' || valid.find(c) != std::string::npos);
      FUZZ_CHECK(!upperCase || c < 'a' || c > 'z');
    }
  }
  FUZZ_CHECK(line == model.line);
  FUZZ_CHECK(session.presetInput.Length() == 0);
  FUZZ_CHECK(session.online);

  const std::string& sent = standIns.Fossil().transmitted;
  FUZZ_CHECK(sent == model.sent);
  size_t cursor = 0;
  const std::string screen = ScreenAfter(preset, sent, cursor);
  FUZZ_CHECK(cursor == line.size());
  FUZZ_CHECK(screen.substr(0, cursor) == model.shown);
  FUZZ_CHECK(screen.find_first_not_of(' ', cursor) == std::string::npos);
  return 0;
}
