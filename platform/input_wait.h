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

// The slice of the console's key test, in milliseconds.
constexpr int kIdleSliceMs = 30;

}  // namespace platform
