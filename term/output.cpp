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

// Both sides are checked against the shared session on each call, so a caller can mute one side by
// changing a flag around the call. At most 255 characters go out per call; the rest is dropped.
void WriteText(std::string_view text) {
  CheckReady();
  const DoorSession& session = doorSession;
  if (session.status != SessionStatus::Ok) return;
  // The FOSSIL calls count ports from 0, so comPort 1 becomes port 0.
  const int port = session.comPort - 1;
  const bool local = session.localOutput;
  const bool remote = ToCaller(session);
  if (!local && !remote) return;
  const std::string_view piece = text.substr(0, 255);
  // The caller's characters are handed over first, as a run: they never
  // wait for the local screen.
  if (remote) FossilTransmitText(port, piece);
  if (!local) return;
  // The local console takes the run too, less any bell it must not sound.
  if (session.localBell || piece.find(kBell) == std::string_view::npos) {
    platform::ConsoleWriteText(piece);
    return;
  }
  // Writes the stretches between bells. For "ab", two bells, "cd" it writes "ab", an empty piece,
  // then "cd". A bell at the very end leaves start equal to the size, which substr accepts and
  // answers with an empty piece.
  size_t start = 0;
  for (size_t bell = piece.find(kBell); bell != std::string_view::npos; bell = piece.find(kBell, start)) {
    platform::ConsoleWriteText(piece.substr(start, bell - start));
    start = bell + 1;
  }
  platform::ConsoleWriteText(piece.substr(start));
}

void WriteLine(std::string_view text, int16_t lineEnds) {
  DoorSession& session = doorSession;
  // Counted before the status check, so the count moves even when nothing is written; it wraps at
  // 65536.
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
  // WriteLine and WriteText read this flag from the session, so it must stay off until both are
  // done and then get its earlier value back.
  session.localOutput = false;
  WriteLine(text, lineEnds);
  session.localOutput = local;
}

void EraseChars(int16_t count) {
  // For a count of 3: three backspaces, three spaces, three backspaces, leaving the cursor where
  // the erased text began. Counts up to 85 fit whole in the 255 characters.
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
  // Set last, so that counting restarts at 1 on the cleared screen; the clear codes go out with 0
  // line ends and add nothing.
  session.lineCount = 1;
}
