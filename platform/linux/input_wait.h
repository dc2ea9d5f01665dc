// The idle wait: the console's key test sleeps here, for at most a short
// slice, until the sysop's keyboard or a caller's link has input. Sources of
// input register here; a source may also hold input of its own already
// taken off its descriptor (a transport's buffer), which ends the wait at once.
#pragma once

namespace platform {

// A source of input that the idle wait watches.
struct InputSource {
  int fd = -1;                          // descriptor polled for reading; -1 for none
  bool (*pending)(void* context) = nullptr;  // input already buffered, or null
  void* context = nullptr;
};

// Adds a source; returns its slot number for RemoveInputSource, or -1 when
// the table is full.
int AddInputSource(const InputSource& source);
void RemoveInputSource(int slot);

// Waits until a source has input, a stop signal has arrived, or the given
// milliseconds have passed. Returns true when input (or a stop signal) ended
// the wait early.
bool WaitForInput(int milliseconds);

// Sleeps the given milliseconds (a stop signal does not cut the sleep
// short) while queued output of the caller's link keeps leaving, so that
// what the door sent before a pause reaches the caller before it, not after
// it. The console's millisecond wait.
void IdleSleep(int milliseconds);

// The pause between two key tests after a stop signal, when the idle wait
// no longer waits, in milliseconds.
constexpr int kIdleSliceMs = 30;

// How long the console's key test waits for input: until the steady
// clock's next whole second, when the door session's counters move on (and
// a millisecond past it, so that the second has turned on waking). An idle
// door so wakes about once a second, and input still ends the wait at once.
int IdleWaitMilliseconds();

}  // namespace platform
