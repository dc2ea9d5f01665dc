// How a port sees its caller go: the line's own carrier, a stop signal, a
// hang-up on the output descriptor, and the wait that only a hang-up or a
// stop signal cuts short (a lock wait's).
#include "platform/linux/fossil_carrier_watch.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "platform/fossil_transport.h"
#include "platform/linux/input_wait.h"
#include "platform/linux/stop_signal_poll.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// True when an open port has lost its caller.
bool AnyCallerGone() {
  for (const FossilPort& port : fossilPorts) {
    if (port.open && !port.carrier) return true;
  }
  return false;
}

}  // namespace

void CarrierOff(FossilPort& port) {
  port.carrier = false;
  port.output.Clear();
  if (port.inputSlot >= 0) {
    RemoveInputSource(port.inputSlot);
    port.inputSlot = -1;
  }
}

void WatchCarrier(FossilPort& port) {
  if (!port.carrier) return;
  if (!port.transport->LineCarrier()) {
    CarrierOff(port);
    return;
  }
  if (StopSignalReceived()) port.stopSeen = true;
}

void LookForHangUp(FossilPort& port) {
  WatchCarrier(port);
  SendQueued(port);
  TakeInput(port);
  if (port.carrier && port.watchOutput) {
    pollfd fd{port.transport->OutputDescriptor(), 0, 0};
    if (poll(&fd, 1, 0) == 1 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL))) CarrierOff(port);
  }
}

bool OutputIsItsOwnFile(int in, int out) {
  if (out < 0 || out == in) return false;
  struct stat input {};
  struct stat output {};
  if (in < 0 || fstat(in, &input) != 0 || fstat(out, &output) != 0) return true;
  return input.st_dev != output.st_dev || input.st_ino != output.st_ino;
}

bool FossilWaitForHangUp(int milliseconds) {
  return FossilWaitForHangUpOrReady(milliseconds, -1) == FossilWaitEnd::HangUp;
}

FossilWaitEnd FossilWaitForHangUpOrReady(int milliseconds, int descriptor) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  // As in the idle wait: a descriptor that reports writable but takes
  // nothing is no longer watched, so that it cannot turn the wait into a spin.
  bool watchOutput = true;
  bool ready = false;
  for (;;) {
    for (FossilPort& port : fossilPorts) {
      if (port.open && port.carrier) LookForHangUp(port);
    }
    if (AnyCallerGone()) return FossilWaitEnd::HangUp;
    if (ready) return FossilWaitEnd::Ready;
    if (StopSignalReceived()) return FossilWaitEnd::TimeOrStop;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return FossilWaitEnd::TimeOrStop;

    pollfd fds[2 * kFossilPorts + 1];
    FossilPort* portOf[2 * kFossilPorts];
    bool inputOf[2 * kFossilPorts];
    int count = 0;
    for (FossilPort& port : fossilPorts) {
      if (!port.open || !port.carrier) continue;
      const int in = port.transport->InputDescriptor();
      const int out = port.transport->OutputDescriptor();
      const short send = watchOutput && !port.output.Empty() ? POLLOUT : 0;
      if (in >= 0) {
        // With the input buffer full nothing more is read; a hang-up still
        // shows (POLLHUP and POLLERR come unasked, POLLRDHUP on a socket).
        const short events = port.input.Room() > 0 ? POLLIN : POLLRDHUP;
        fds[count] = pollfd{in, static_cast<short>(events | (out == in ? send : 0)), 0};
        portOf[count] = &port;
        inputOf[count++] = true;
      }
      if (out >= 0 && out != in && send != 0) {
        fds[count] = pollfd{out, send, 0};
        portOf[count] = &port;
        inputOf[count++] = false;
      }
    }
    // The other descriptor goes last, after the ports' entries.
    const int ports = count;
    if (descriptor >= 0) fds[count++] = pollfd{descriptor, POLLIN, 0};
    const int polled = PollUntilStopped(fds, static_cast<unsigned long>(count), static_cast<int>(left));
    if (polled < 0 && errno != EINTR) return FossilWaitEnd::TimeOrStop;
    if (polled <= 0) continue;  // a stop signal or the end of the time: seen at the top

    ready = ports < count && fds[ports].revents != 0;
    bool sent = false;
    bool writable = false;
    for (int i = 0; i < ports; ++i) {
      FossilPort& port = *portOf[i];
      const short got = fds[i].revents;
      if ((got & POLLOUT) != 0) {
        writable = true;
        sent = SendQueued(port) || sent;
      }
      // Unread input with the buffer full cannot be read to its end: the
      // hang-up itself tells that the caller is gone.
      if (inputOf[i] && port.input.Room() == 0 &&
          (got & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) {
        CarrierOff(port);
      }
    }
    if (writable && !sent) watchOutput = false;
  }
}

}  // namespace platform
