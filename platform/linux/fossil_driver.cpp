// The Linux FOSSIL driver: COM1 to COM8 as ports 0 to 7, each over the
// transport its FOSSIL_COMn setting names.
//
// Transmit (01h) only queues: the queue leaves whenever the driver is called
// and while the door sits in the idle wait, and completely before flush
// (08h) returns. A caller who stops taking output cannot hold the door: a
// wait for room or for the end of a flush gives up after the stall limit
// without progress and drops what is left, and output to a caller who has
// gone is dropped at once. The carrier stays on while the transport is open
// and goes off for good at end of input, a failed transfer, a line hang-up
// or a stop signal.
//
// Deinitialise (05h) releases the port for the door, but the caller's link
// stays open until the process ends, so that the door's closing lines still
// reach the caller; the end of the process gives queued output as long as
// the caller keeps taking it (within the stall limit) and then closes the
// link.
//
// On the way in, a caller's DEL (127) becomes BS (8): most terminal programs
// send DEL for Backspace. A port whose caller speaks UTF-8 has its output
// turned from code page 437 as it is queued and its input turned back as it
// is received (platform/linux/fossil_charset.h).
#include "platform/linux/fossil_driver.h"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/fossil_transport.h"
#include "platform/linux/fossil_carrier_watch.h"
#include "platform/linux/fossil_charset.h"
#include "platform/linux/fossil_port.h"
#include "platform/linux/input_wait.h"
#include "platform/linux/stop_signal_poll.h"
#include "platform/standins/fossil_transport_for_tests.h"

namespace platform {

namespace {

constexpr size_t kOutputQueueSize = 64 * 1024;
constexpr size_t kInputBufferSize = 4 * 1024;
// Transmit sends once this much is queued: one system call per character
// would cost more than the character, and every send wakes the reader at
// the other end, so a long display goes out in large pieces.
constexpr size_t kSendThreshold = 32 * 1024;
constexpr int kStallLimitMs = 10000;
// A receive that waits looks at the line again this often.
constexpr int kReceiveRecheckMs = 1000;

// The status word of 03h (and of 01h). AH: bit 0 a received byte waits,
// bit 5 the transmit queue has room, bit 6 it is empty, bit 7 time-out (02h
// without a byte). AL: bit 3 always set, bit 7 carrier detect.
constexpr uint16_t kDataReady = 0x0100;
constexpr uint16_t kRoomToSend = 0x2000;
constexpr uint16_t kOutputEmpty = 0x4000;
constexpr uint16_t kTimedOut = 0x8000;
constexpr uint16_t kAlwaysSet = 0x0008;
constexpr uint16_t kCarrierDetect = 0x0080;

// 04h's BX: the highest function served (1Bh) and the FOSSIL revision (5).
constexpr uint16_t kInitialiseBx = 0x051B;

int stallLimitMs = kStallLimitMs;

// The status word of an open port.
uint16_t StatusWord(const FossilPort& port) {
  uint16_t ax = kAlwaysSet;
  if (port.carrier && !port.stopSeen) ax |= kCarrierDetect;
  if (!port.input.Empty()) ax |= kDataReady;
  if (port.output.Room() > 0) ax |= kRoomToSend;
  if (port.output.Empty()) ax |= kOutputEmpty;
  return ax;
}

// The answer of a call on a port that is not open (or does not exist):
// nothing queued, no carrier, no byte, no driver.
uint16_t ClosedPortAnswer(uint8_t function) {
  switch (function) {
    case 0x02: return kTimedOut;
    case 0x04: return 0;
    case 0x1B: return 0;
    default: return kAlwaysSet | kRoomToSend | kOutputEmpty;
  }
}

// 04h: opens the port's transport; AX = 1954h when it can be used.
void Initialise(FossilPort& port, int number, FossilRegisters& registers) {
  if (!port.open) {
    std::string problem;
    port.transport = port.prepared ? std::move(port.prepared)
                                   : MakeFossilTransportForPort(number, problem);
    if (!port.transport->Open()) {
      port.transport.reset();
      registers.ax = 0;
      return;
    }
    port.output.Allocate(kOutputQueueSize);
    port.input.Allocate(kInputBufferSize);
    port.open = true;
    port.carrier = true;
    port.stopSeen = false;
    port.stalled = false;
    std::string charsetProblem;
    port.charset = CallerCharsetForPort(number, charsetProblem);
    port.encoder.Reset();
    port.decoder.Reset();
    int fd = port.transport->InputDescriptor();
    if (fd >= 0) port.inputSlot = AddInputSource(InputSource{fd, PortHasInput, &port});
    port.watchOutput = OutputIsItsOwnFile(fd, port.transport->OutputDescriptor());
  }
  registers.ax = kFossilSignature;
  registers.bx = kInitialiseBx;
}

// 1Bh: the information block in the caller's buffer (CX bytes at ES:DI).
void Information(FossilPort& port, int, FossilRegisters& registers) {
  FossilInformation information;
  information.identification = port.transport->Description();
  information.inputSize = static_cast<uint16_t>(std::min<size_t>(port.input.Capacity(), 0xFFFF));
  information.inputFree = static_cast<uint16_t>(std::min<size_t>(port.input.Room(), 0xFFFF));
  information.outputSize = static_cast<uint16_t>(std::min<size_t>(port.output.Capacity(), 0xFFFF));
  information.outputFree = static_cast<uint16_t>(std::min<size_t>(port.output.Room(), 0xFFFF));
  registers.ax = WriteFossilInformation(information, registers.esdi, registers.cx);
}

// Makes room in a full queue: waits within the stall limit; once the caller
// has stalled, only what leaves at once.
void MakeRoom(FossilPort& port) {
  WatchCarrier(port);
  if (port.stalled) {
    SendQueued(port);
  } else {
    SendDownTo(port, port.output.Capacity() - 1, stallLimitMs);
  }
}

// Queues bytes as they go out on the link; bytes that find no room after a
// stall are dropped.
void QueueLinkBytes(FossilPort& port, const uint8_t* bytes, size_t count) {
  while (count > 0 && port.carrier) {
    if (port.output.Room() == 0) {
      MakeRoom(port);
      if (!port.carrier || port.output.Room() == 0) return;
    }
    const size_t n = std::min(count, port.output.Room());
    port.output.PushBytes(bytes, n);
    bytes += n;
    count -= n;
    // The carrier is looked at only when bytes are about to leave: a
    // hang-up shows there, and the character path stays cheap.
    if (port.output.Size() >= kSendThreshold) {
      WatchCarrier(port);
      SendQueued(port);
    }
  }
}

// Queues bytes as 01h does for each, in the caller's character set.
void QueueBytes(FossilPort& port, const uint8_t* bytes, size_t count) {
  if (port.charset == CallerCharset::kCp437) {
    QueueLinkBytes(port, bytes, count);
    return;
  }
  constexpr size_t kPiece = 512;
  uint8_t encoded[kPiece * Utf8OutputEncoder::kMaxExpansion];
  while (count > 0 && port.carrier) {
    const size_t n = std::min(count, kPiece);
    QueueLinkBytes(port, encoded, port.encoder.Encode(bytes, n, encoded));
    bytes += n;
    count -= n;
  }
}

void Transmit(FossilPort& port, int, FossilRegisters& registers) {
  const uint8_t byte = static_cast<uint8_t>(registers.ax & 0xFF);
  QueueBytes(port, &byte, 1);
  registers.ax = StatusWord(port);
}

// 03h: the status word, after moving what can be moved.
void Status(FossilPort& port, int, FossilRegisters& registers) {
  LookForHangUp(port);
  registers.ax = StatusWord(port);
}

// 02h: AL = the next received byte, waiting for one while the carrier is
// on. Without carrier and byte the answer is AH bit 7 (time-out) and AL 0.
void Receive(FossilPort& port, int, FossilRegisters& registers) {
  for (;;) {
    WatchCarrier(port);
    if (!port.input.Empty()) {
      registers.ax = port.input.Pop();
      return;
    }
    if (!port.carrier || port.stopSeen) {
      registers.ax = kTimedOut;
      return;
    }
    TakeInput(port);
    if (!port.input.Empty() || !port.carrier) continue;
    pollfd fds[2] = {{port.transport->InputDescriptor(), POLLIN, 0},
                     {port.transport->OutputDescriptor(), POLLOUT, 0}};
    unsigned long count = port.output.Empty() ? 1 : 2;
    if (PollUntilStopped(fds, count, kReceiveRecheckMs) > 0 && count == 2 && fds[1].revents != 0) {
      SendQueued(port);
    }
  }
}

// 08h: returns once all queued output has left, or once the caller has
// taken nothing for the stall limit; what is left then is dropped.
void Flush(FossilPort& port, int, FossilRegisters& registers) {
  WatchCarrier(port);
  if (!SendDownTo(port, 0, stallLimitMs)) port.output.Clear();
  // A serial line still holds what the kernel took; flush waits for it too.
  if (port.carrier) port.transport->WaitUntilSent();
  registers.ax = StatusWord(port);
}

// 05h: the port is released, but the link stays open for what the door
// still writes; the end of the process closes it. Output still queued gets
// one more try; flush is where it is waited for.
void Deinitialise(FossilPort& port, int, FossilRegisters& registers) {
  WatchCarrier(port);
  SendQueued(port);
  registers.ax = ClosedPortAnswer(0x05);
}

// A function of the Linux driver.
struct FossilFunction {
  uint8_t number;
  void (*serve)(FossilPort& port, int portNumber, FossilRegisters& registers);
};

constexpr FossilFunction kFunctions[] = {
    {0x01, Transmit},   {0x02, Receive}, {0x03, Status},      {0x04, Initialise},
    {0x05, Deinitialise}, {0x08, Flush},   {0x1B, Information},
};

// The driver that answers when no other is installed.
class LinuxFossil : public FossilDriver {
 public:
  void TransmitBytes(uint16_t number, const uint8_t* bytes, size_t count) override {
    if (number < kFossilPorts && fossilPorts[number].open) {
      QueueBytes(fossilPorts[number], bytes, count);
    }
  }
  void Interrupt(FossilRegisters& registers) override {
    uint8_t function = static_cast<uint8_t>(registers.ax >> 8);
    int number = registers.dx;
    // Transmit is made once for every character the caller is sent.
    if (function == 0x01 && number < kFossilPorts && fossilPorts[number].open) {
      Transmit(fossilPorts[number], number, registers);
      return;
    }
    const FossilFunction* entry = nullptr;
    for (const FossilFunction& candidate : kFunctions) {
      if (candidate.number == function) {
        entry = &candidate;
        break;
      }
    }
    if (entry == nullptr) return;  // not served: registers stay as they are
    if (number >= kFossilPorts || (!fossilPorts[number].open && function != 0x04)) {
      registers.ax = ClosedPortAnswer(function);
      return;
    }
    entry->serve(fossilPorts[number], number, registers);
  }
};

LinuxFossil linuxFossil;

}  // namespace

FossilDriver& SystemFossilDriver() { return linuxFossil; }

std::string FossilSettingProblem() {
  for (int port = 0; port < kFossilPorts; ++port) {
    std::string problem;
    MakeFossilTransportForPort(port, problem);
    if (!problem.empty()) return problem;
    CallerCharsetForPort(port, problem);
    if (!problem.empty()) return problem;
  }
  return {};
}

void UseFossilTransport(int port, std::unique_ptr<FossilTransport> transport) {
  if (port >= 0 && port < kFossilPorts) fossilPorts[port].prepared = std::move(transport);
}

void CloseFossilPorts() {
  for (FossilPort& port : fossilPorts) {
    if (port.open) {
      // As long as the caller keeps taking output, within the stall limit.
      WatchCarrier(port);
      if (!port.stalled) SendDownTo(port, 0, stallLimitMs);
      ClosePort(port);
    }
    port.prepared.reset();
  }
}

void SetFossilStallLimitForTest(int milliseconds) {
  stallLimitMs = milliseconds > 0 ? milliseconds : kStallLimitMs;
}

int FossilOutputDescriptors(int* fds, int capacity) {
  int count = 0;
  for (const FossilPort& port : fossilPorts) {
    if (count == capacity) break;
    if (port.open && port.carrier && !port.output.Empty() &&
        port.transport->OutputDescriptor() >= 0) {
      fds[count++] = port.transport->OutputDescriptor();
    }
  }
  return count;
}

bool FossilDrainOutput() {
  bool progress = false;
  for (FossilPort& port : fossilPorts) {
    if (!port.open || !port.carrier || port.output.Empty()) continue;
    WatchCarrier(port);
    progress = SendQueued(port) || progress;
  }
  return progress;
}

}  // namespace platform
