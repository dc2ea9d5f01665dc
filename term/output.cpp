// Output to both sides.
#include "term/output.h"

#include <string>

#include "common/text_helpers.h"
#include "door/door_session.h"
#include "door/fossil_calls.h"
#include "platform/console.h"

namespace {

constexpr char kBell = 7;
constexpr char kBackspace = 8;

// True when output goes to the caller.
bool ToCaller(const DoorSession& session) { return session.remoteOutput && session.baudRate != 0; }

}  // namespace

void WriteText(std::string_view text) {
  CheckReady();
  const DoorSession& session = doorSession;
  if (session.status != SessionStatus::Ok) return;
  const int port = session.comPort - 1;
  const bool local = session.localOutput;
  const bool remote = ToCaller(session);
  if (!local && !remote) return;
  const std::string_view piece = text.substr(0, 255);
  if (!local) {
    // The caller alone (the codes and display pieces sent with
    // WriteToCaller): the characters are handed over as a run.
    FossilTransmitText(port, piece);
    return;
  }
  // Each character goes to the local console, then to the caller.
  for (char c : piece) {
    if (!(c == kBell && !session.localBell)) platform::ConsoleWrite(static_cast<uint8_t>(c));
    if (remote) FossilTransmit(port, static_cast<uint8_t>(c));
  }
}

void WriteLine(std::string_view text, int16_t lineEnds) {
  DoorSession& session = doorSession;
  session.lineCount = static_cast<uint16_t>(session.lineCount + lineEnds);
  CheckReady();
  if (session.status != SessionStatus::Ok) return;
  WriteText(text);
  for (int i = 0; i < lineEnds; ++i) {
    if (session.localOutput) platform::ConsoleNewLine();
    if (ToCaller(session)) {
      FossilTransmit(session.comPort - 1, 13);
      FossilTransmit(session.comPort - 1, 10);
    }
  }
}

void WriteToCaller(std::string_view text, int16_t lineEnds) {
  DoorSession& session = doorSession;
  const bool local = session.localOutput;
  session.localOutput = false;
  WriteLine(text, lineEnds);
  session.localOutput = local;
}

void EraseChars(int16_t count) {
  const std::string back = RepeatText(count, std::string(1, kBackspace));
  std::string sequence = back + RepeatText(count, " ") + back;
  if (sequence.size() > 255) sequence.resize(255);
  WriteText(sequence);
}

void ClearScreen() {
  CheckReady();
  DoorSession& session = doorSession;
  if (session.status != SessionStatus::Ok) return;
  platform::ClearWindow();
  switch (session.emulation) {
    case EmulationMode::Plain:
    case EmulationMode::Avatar: WriteToCaller("\f", 0); break;
    case EmulationMode::Ansi: WriteToCaller("\x1b[2J", 0); break;
  }
  session.lineCount = 1;
}
