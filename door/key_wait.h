// The key wait: the door's only waiting loop. It runs the door session
// clock, charges the caller's time and the inactivity counter, shows both on
// the status line, warns before either runs out, ends the door session when
// one does or the carrier goes, and gives the processor back while idle.
#pragma once

// The next key from the local keyboard or the caller (never code 0). Before
// the link is started it returns code 0 at once.
char WaitKey();
// True when the caller (remote only) has sent a character that waits.
bool RemoteKeyWaiting();
// Gives up the rest of the time slice to the multitasker, if any.
void ReleaseTimeSlice();
