// The sysop's terminal's modes while the view holds it: raw mode, and the
// guards that put the saved modes back when the process ends without the
// view's own close (a crash signal, or exit with the view still open).
#pragma once

#include <termios.h>

namespace platform {

// Saves the terminal's modes in saved and sets raw mode made from them. The
// first call installs, once per process, the crash guards and closeAtExit as
// an exit hook. The crash guard puts saved back from then until
// GiveBackModes or a refused raw mode. False when the modes could not be
// read or raw mode was refused.
bool TakeRawMode(int fd, termios& saved, void (*closeAtExit)());
// Sets raw mode, made from saved, again over whatever the terminal has now.
// False when the terminal refuses it; the crash guard then stands down.
bool SetRawMode(int fd, const termios& saved);
// Stands the crash guard down and puts saved back on fd (none when fd < 0).
void GiveBackModes(int fd, const termios& saved);

}  // namespace platform
