// The moves of bytes between a port's queues and its caller's link. A
// transport never blocks, so a wait for the link to take output is a poll
// here, one that a stop signal ends unless the door is already ending.
#include "platform/linux/fossil_port.h"

#include <poll.h>

#include <chrono>

#include "platform/linux/fossil_carrier_watch.h"
#include "platform/linux/input_wait.h"
#include "platform/linux/stop_signal_poll.h"
#include "platform/stop_signals.h"

namespace platform {

FossilPort fossilPorts[kFossilPorts];

namespace {

constexpr uint8_t kDelete = 127;
constexpr uint8_t kBackspace = 8;

using Clock = std::chrono::steady_clock;

// Milliseconds from then until now.
int MillisecondsSince(Clock::time_point then) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

// Waits up to the time for the link to take output (or to fail). Once a
// stop signal has come, the closing lines still wait for the caller, so the
// wait is a plain one that the noted signal does not cut short at once.
void WaitWritable(FossilPort& port, int milliseconds) {
  pollfd fd{port.transport->OutputDescriptor(), POLLOUT, 0};
  if (fd.fd < 0) return;
  if (StopSignalReceived()) {
    poll(&fd, 1, milliseconds);
  } else {
    PollUntilStopped(&fd, 1, milliseconds);
  }
  WatchCarrier(port);
}

}  // namespace

bool PortHasInput(void* context) { return !static_cast<FossilPort*>(context)->input.Empty(); }

bool SendQueued(FossilPort& port) {
  bool progress = false;
  while (port.carrier && !port.output.Empty()) {
    size_t length = 0;
    const uint8_t* front = port.output.Front(length);
    long sent = port.transport->Send(front, length);
    if (sent == kTransferGone) {
      CarrierOff(port);
      break;
    }
    if (sent <= 0) break;
    port.output.Drop(static_cast<size_t>(sent));
    port.stalled = false;
    progress = true;
  }
  return progress;
}

void TakeInput(FossilPort& port) {
  if (!port.carrier || port.input.Room() == 0) return;
  size_t length = 0;
  uint8_t* back = port.input.Back(length);
  long got = port.transport->Receive(back, length);
  if (got == kTransferGone) {
    CarrierOff(port);
  } else if (got > 0) {
    size_t count = static_cast<size_t>(got);
    if (port.charset == CallerCharset::kUtf8) count = port.decoder.DecodeInPlace(back, count);
    for (size_t i = 0; i < count; ++i) {
      if (back[i] == kDelete) back[i] = kBackspace;
    }
    port.input.Commit(count);
  }
}

bool SendDownTo(FossilPort& port, size_t keep, int limitMs) {
  Clock::time_point lastProgress = Clock::now();
  while (port.carrier && port.output.Size() > keep) {
    if (SendQueued(port)) {
      lastProgress = Clock::now();
      continue;
    }
    if (!port.carrier) break;
    int left = limitMs - MillisecondsSince(lastProgress);
    if (left <= 0) {
      port.stalled = true;
      return false;
    }
    WaitWritable(port, left);
  }
  return port.carrier;
}

void ClosePort(FossilPort& port) {
  if (port.inputSlot >= 0) RemoveInputSource(port.inputSlot);
  port.inputSlot = -1;
  if (port.transport) port.transport->Close();
  port.transport.reset();
  port.open = false;
  port.carrier = false;
  port.stalled = false;
  port.output.Clear();
  port.input.Clear();
}

}  // namespace platform
