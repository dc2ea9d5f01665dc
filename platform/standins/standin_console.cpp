// The scripted console device used by tests.
#include "platform/standins/standin_console.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

// Plays a test's script as the console device. Pushed key bytes queue in order and are read from
// the front; a key test that finds none runs the test's hook and moves towards a limit that ends
// the process. The other device calls only record what they were given, while the row and cell
// helpers read the console's own screen.
void ScriptedConsole::PushKey(uint8_t key) { keys_.push_back(key); }

void ScriptedConsole::PushText(std::string_view text) {
  for (char character : text) keys_.push_back(static_cast<uint8_t>(character));
}

void ScriptedConsole::PushExtendedKey(uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

bool ScriptedConsole::KeyReady(int waitMs) {
  if (!keys_.empty()) {
    idleInARow_ = 0;
    return true;
  }
  // The wait is noted but never slept, so scripted waits take no real time.
  keyWaits.push_back(waitMs);
  if (onIdle) onIdle();
  // Looked at again because onIdle may have pushed a key, which then counts for this same call.
  if (!keys_.empty()) {
    idleInARow_ = 0;
    return true;
  }
  // With idleLimit 3 the third empty test in a row aborts; only a test that finds a key restarts
  // the count.
  if (++idleInARow_ >= idleLimit) {
    // A door loop that waits for a key the script never gives would
    // otherwise hang the test run.
    static const char kMessage[] = "ScriptedConsole: no key came after the idle limit; ending\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    std::abort();
  }
  return false;
}

uint8_t ScriptedConsole::NextKeyByte() {
  // An empty queue reads as 0, which is also the first byte of an extended key, so only KeyReady
  // tells the two apart.
  if (keys_.empty()) return 0;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedConsole::Sleep(int milliseconds) {
  sleeps.push_back(milliseconds);
  sleptMs += milliseconds;
  if (onSleep) onSleep(milliseconds);
}

void ScriptedConsole::Bell() { ++bells; }

void ScriptedConsole::ScreenChanged(const Screen&) { ++screenChanges; }

void ScriptedConsole::Present(const Screen&) { ++presents; }

void ScriptedConsole::PlainText(uint8_t character) { plainText += static_cast<char>(character); }

void ScriptedConsole::Close(const Screen&) { ++closes; }

void ScriptedConsole::StartView(const Screen&) { viewStarted = true; }

void ScriptedConsole::LinkUses(int fd) { linkDescriptors.push_back(fd); }

std::string ScreenRowText(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(GetScreenCell(column, row).character);
  }
  // A wholly blank row gives npos and becomes empty; "AB" and 78 blanks gives end 1, so 2
  // characters stay.
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

uint8_t CellAttribute(int column, int row) { return GetScreenCell(column, row).attribute; }

uint8_t CellCharacter(int column, int row) { return GetScreenCell(column, row).character; }

}  // namespace platform
