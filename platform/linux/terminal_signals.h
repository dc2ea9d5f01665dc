// The signals that concern the sysop's terminal: a resize (SIGWINCH), a
// stop (SIGTSTP) and a continue (SIGCONT). Their handler only notes them
// and writes a byte to a pipe that the idle wait watches, so a wait wakes
// at once; the terminal view acts on the notes in the normal flow.
#pragma once

namespace platform {

// The notes taken at one look.
struct TerminalSignals {
  bool resize = false;
  bool stop = false;
  bool resume = false;
  bool Any() const { return resize || stop || resume; }
};

// Installs the handlers (SA_RESTART, so that no file operation or lock wait
// ever fails for them) and returns the descriptor whose input wakes the
// idle wait, or -1 when they could not be installed. Safe to call again.
int WatchTerminalSignals();
// Puts back what the signals did before, and forgets the notes.
void UnwatchTerminalSignals();
// Takes the notes; when one was taken, also empties the pipe. Makes no
// system call when nothing came.
TerminalSignals TakeTerminalSignals();
// Stops the process as SIGTSTP's default action would and returns once it
// has been continued, with the note of that continue already taken. A
// process group with no parent outside it in its session cannot be
// stopped: then it returns at once.
void StopAsTerminalStop();

}  // namespace platform
