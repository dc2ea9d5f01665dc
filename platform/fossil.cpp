// The FOSSIL driver in force, and the Linux driver: COM1 to COM8 as ports 0
// to 7, each over the transport its FOSSIL_COMn setting names.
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
#include "platform/fossil.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/linux/fossil_charset.h"
#include "platform/fossil_transport.h"
#include "platform/linux/input_wait.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

constexpr int kPorts = 8;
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

// Bytes of a fixed number, left as the allocator hands them over: a queue
// reads no byte it has not written first, and zeroing 64 KB at every start
// would make the kernel supply all sixteen pages at once instead of those a
// run actually uses.
class RawBytes {
 public:
  void Resize(size_t size) {
    bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    size_ = size;
  }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t index) { return bytes_[index]; }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

// A byte queue of fixed capacity.
class ByteRing {
 public:
  // Sets the capacity and empties the queue.
  void Allocate(size_t capacity) {
    if (storage_.size() != capacity) storage_.Resize(capacity);
    Clear();
  }
  void Clear() { head_ = count_ = 0; }
  size_t Size() const { return count_; }
  size_t Capacity() const { return storage_.size(); }
  size_t Room() const { return storage_.size() - count_; }
  bool Empty() const { return count_ == 0; }

  // Adds count bytes at the back; there must be room for them.
  void PushBytes(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      size_t length = 0;
      uint8_t* back = Back(length);
      const size_t n = std::min(length, count);
      std::memcpy(back, bytes, n);
      Commit(n);
      bytes += n;
      count -= n;
    }
  }
  // Takes the byte at the front; the queue must not be empty.
  uint8_t Pop() {
    uint8_t byte = storage_[head_];
    Drop(1);
    return byte;
  }
  // The oldest bytes that lie in one piece, and their number.
  const uint8_t* Front(size_t& length) const {
    length = std::min(count_, storage_.size() - head_);
    return storage_.data() + head_;
  }
  // Removes the oldest count bytes.
  void Drop(size_t count) {
    head_ = (head_ + count) % storage_.size();
    count_ -= count;
  }
  // The free space at the back that lies in one piece, and its size.
  uint8_t* Back(size_t& length) {
    size_t tail = (head_ + count_) % storage_.size();
    length = std::min(Room(), storage_.size() - tail);
    return storage_.data() + tail;
  }
  // Counts bytes written into the space Back gave as queued.
  void Commit(size_t count) { count_ += count; }

 private:
  RawBytes storage_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// One COM port of the Linux driver.
struct Port {
  std::unique_ptr<FossilTransport> prepared;  // taken by the next initialise
  std::unique_ptr<FossilTransport> transport;
  bool open = false;
  bool carrier = false;
  bool stalled = false;  // the caller took nothing within the stall limit
  // A stop signal came: the door is told the carrier is gone, so that it
  // ends, but what it still sends (its closing lines) goes out while the
  // link itself is up.
  bool stopSeen = false;
  CallerCharset charset = CallerCharset::kCp437;
  Utf8OutputEncoder encoder;
  Utf8InputDecoder decoder;
  ByteRing output;
  ByteRing input;
  int inputSlot = -1;  // in the idle wait's table
  // The output descriptor is a file of its own, apart from the input's, so
  // that a hang-up on it must be asked for: reading shows none there.
  bool watchOutput = false;
};

constexpr uint8_t kDelete = 127;
constexpr uint8_t kBackspace = 8;

Port g_ports[kPorts];
int g_stallLimitMs = kStallLimitMs;

using Clock = std::chrono::steady_clock;

// Milliseconds from then until now.
int MillisecondsSince(Clock::time_point then) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

// The idle wait's test for bytes already taken off the descriptor.
bool PortHasInput(void* context) { return !static_cast<Port*>(context)->input.Empty(); }

// The carrier goes off for good: queued output is dropped and the port's
// descriptor leaves the idle wait, where its end of input would otherwise
// end every wait at once. Bytes already received stay readable.
void CarrierOff(Port& port) {
  port.carrier = false;
  port.output.Clear();
  if (port.inputSlot >= 0) {
    RemoveInputSource(port.inputSlot);
    port.inputSlot = -1;
  }
}

// A stop signal or a line hang-up takes the carrier away.
void WatchCarrier(Port& port) {
  if (!port.carrier) return;
  if (!port.transport->LineCarrier()) {
    CarrierOff(port);
    return;
  }
  if (StopSignalReceived()) port.stopSeen = true;
}

// Sends what the link takes now; true when some byte left.
bool SendQueued(Port& port) {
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

// Takes what has been received, as far as the input buffer has room. The
// bytes are turned into the door's keys where they lie.
void TakeInput(Port& port) {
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

// Waits up to the time for the link to take output (or to fail). Once a
// stop signal has come, the closing lines still wait for the caller, so the
// wait is a plain one that the noted signal does not cut short at once.
void WaitWritable(Port& port, int milliseconds) {
  pollfd fd{port.transport->OutputDescriptor(), POLLOUT, 0};
  if (fd.fd < 0) return;
  if (StopSignalReceived()) {
    poll(&fd, 1, milliseconds);
  } else {
    PollUntilStopped(&fd, 1, milliseconds);
  }
  WatchCarrier(port);
}

// Sends until at most `keep` bytes are queued. Gives up, marking the port
// stalled, when the caller takes nothing for the limit; true when reached.
bool SendDownTo(Port& port, size_t keep, int limitMs) {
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

// The status word of an open port.
uint16_t StatusWord(const Port& port) {
  uint16_t ax = kAlwaysSet;
  if (port.carrier && !port.stopSeen) ax |= kCarrierDetect;
  if (!port.input.Empty()) ax |= kDataReady;
  if (port.output.Room() > 0) ax |= kRoomToSend;
  if (port.output.Empty()) ax |= kOutputEmpty;
  return ax;
}

// The port's transport gives its descriptors back; the port is closed.
void ClosePort(Port& port) {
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

// True when out is a descriptor apart from in and not the same file (a
// socket given as both standard input and output is one file: its hang-up
// shows when it is read).
bool OutputIsItsOwnFile(int in, int out) {
  if (out < 0 || out == in) return false;
  struct stat input {};
  struct stat output {};
  if (in < 0 || fstat(in, &input) != 0 || fstat(out, &output) != 0) return true;
  return input.st_dev != output.st_dev || input.st_ino != output.st_ino;
}

// 04h: opens the port's transport; AX = 1954h when it can be used.
void Initialise(Port& port, int number, FossilRegisters& registers) {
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
void Information(Port& port, int, FossilRegisters& registers) {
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
void MakeRoom(Port& port) {
  WatchCarrier(port);
  if (port.stalled) {
    SendQueued(port);
  } else {
    SendDownTo(port, port.output.Capacity() - 1, g_stallLimitMs);
  }
}

// Queues bytes as they go out on the link; bytes that find no room after a
// stall are dropped.
void QueueLinkBytes(Port& port, const uint8_t* bytes, size_t count) {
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
void QueueBytes(Port& port, const uint8_t* bytes, size_t count) {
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

void Transmit(Port& port, int, FossilRegisters& registers) {
  const uint8_t byte = static_cast<uint8_t>(registers.ax & 0xFF);
  QueueBytes(port, &byte, 1);
  registers.ax = StatusWord(port);
}

// Moves what the link moves now, which is where a hang-up shows. An output
// descriptor that is a file of its own is also asked for a hang-up, since
// only reading would notice one on the input side.
void LookForHangUp(Port& port) {
  WatchCarrier(port);
  SendQueued(port);
  TakeInput(port);
  if (port.carrier && port.watchOutput) {
    pollfd fd{port.transport->OutputDescriptor(), 0, 0};
    if (poll(&fd, 1, 0) == 1 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL))) CarrierOff(port);
  }
}

// 03h: the status word, after moving what can be moved.
void Status(Port& port, int, FossilRegisters& registers) {
  LookForHangUp(port);
  registers.ax = StatusWord(port);
}

// 02h: AL = the next received byte, waiting for one while the carrier is
// on. Without carrier and byte the answer is AH bit 7 (time-out) and AL 0.
void Receive(Port& port, int, FossilRegisters& registers) {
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
void Flush(Port& port, int, FossilRegisters& registers) {
  WatchCarrier(port);
  if (!SendDownTo(port, 0, g_stallLimitMs)) port.output.Clear();
  // A serial line still holds what the kernel took; flush waits for it too.
  if (port.carrier) port.transport->WaitUntilSent();
  registers.ax = StatusWord(port);
}

// 05h: the port is released, but the link stays open for what the door
// still writes; the end of the process closes it. Output still queued gets
// one more try; flush is where it is waited for.
void Deinitialise(Port& port, int, FossilRegisters& registers) {
  WatchCarrier(port);
  SendQueued(port);
  registers.ax = ClosedPortAnswer(0x05);
}

// A function of the Linux driver.
struct FossilFunction {
  uint8_t number;
  void (*serve)(Port& port, int portNumber, FossilRegisters& registers);
};

constexpr FossilFunction kFunctions[] = {
    {0x01, Transmit},   {0x02, Receive}, {0x03, Status},      {0x04, Initialise},
    {0x05, Deinitialise}, {0x08, Flush},   {0x1B, Information},
};

// The driver that answers when no other is installed.
class LinuxFossil : public FossilDriver {
 public:
  void TransmitBytes(uint16_t number, const uint8_t* bytes, size_t count) override {
    if (number < kPorts && g_ports[number].open) QueueBytes(g_ports[number], bytes, count);
  }
  void Interrupt(FossilRegisters& registers) override {
    uint8_t function = static_cast<uint8_t>(registers.ax >> 8);
    int number = registers.dx;
    // Transmit is made once for every character the caller is sent.
    if (function == 0x01 && number < kPorts && g_ports[number].open) {
      Transmit(g_ports[number], number, registers);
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
    if (number >= kPorts || (!g_ports[number].open && function != 0x04)) {
      registers.ax = ClosedPortAnswer(function);
      return;
    }
    entry->serve(g_ports[number], number, registers);
  }
};

LinuxFossil g_linuxFossil;
FossilDriver* g_installed = nullptr;

// Stores a 16-bit value low byte first, as the old machine did.
void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void FossilInterrupt(FossilRegisters& registers) {
  (g_installed != nullptr ? g_installed : &g_linuxFossil)->Interrupt(registers);
}

void FossilDriver::TransmitBytes(uint16_t port, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    FossilRegisters registers;
    registers.ax = static_cast<uint16_t>(0x0100 | bytes[i]);
    registers.dx = port;
    Interrupt(registers);
  }
}

void FossilTransmitBytes(uint16_t port, const uint8_t* bytes, size_t count) {
  (g_installed != nullptr ? g_installed : &g_linuxFossil)->TransmitBytes(port, bytes, count);
}

void InstallFossilDriver(FossilDriver* driver) { g_installed = driver; }

uint16_t WriteFossilInformation(const FossilInformation& information, uint8_t* buffer,
                                uint16_t size) {
  constexpr uint16_t kBlockSize = 19;
  constexpr uint8_t kFossilLevel = 5;  // the FOSSIL revision this driver follows
  constexpr uint8_t kRevision = 1;
  constexpr uint8_t kScreenWidth = 80;
  constexpr uint8_t kScreenHeight = 25;
  // 38400 bit/s, 8 data bits, no parity, 1 stop bit: a Linux link has no
  // line speed of its own, so it reports a fast line.
  constexpr uint8_t kLineSettings = 0x23;

  uint8_t block[kBlockSize] = {};
  uint16_t segment = 0;
  uint16_t offset = 0;
  MakeFarPointer(information.identification, segment, offset);
  PutWord(block + 0, kBlockSize);
  block[2] = kFossilLevel;
  block[3] = kRevision;
  PutWord(block + 4, offset);
  PutWord(block + 6, segment);
  PutWord(block + 8, information.inputSize);
  PutWord(block + 10, information.inputFree);
  PutWord(block + 12, information.outputSize);
  PutWord(block + 14, information.outputFree);
  block[16] = kScreenWidth;
  block[17] = kScreenHeight;
  block[18] = kLineSettings;
  if (buffer == nullptr) return 0;
  uint16_t count = std::min(size, kBlockSize);
  std::copy(block, block + count, buffer);
  return count;
}

std::string FossilSettingProblem() {
  for (int port = 0; port < kPorts; ++port) {
    std::string problem;
    MakeFossilTransportForPort(port, problem);
    if (!problem.empty()) return problem;
    CallerCharsetForPort(port, problem);
    if (!problem.empty()) return problem;
  }
  return {};
}

void UseFossilTransport(int port, std::unique_ptr<FossilTransport> transport) {
  if (port >= 0 && port < kPorts) g_ports[port].prepared = std::move(transport);
}

void CloseFossilPorts() {
  for (Port& port : g_ports) {
    if (port.open) {
      // As long as the caller keeps taking output, within the stall limit.
      WatchCarrier(port);
      if (!port.stalled) SendDownTo(port, 0, g_stallLimitMs);
      ClosePort(port);
    }
    port.prepared.reset();
  }
}

void SetFossilStallLimitForTest(int milliseconds) {
  g_stallLimitMs = milliseconds > 0 ? milliseconds : kStallLimitMs;
}

int FossilOutputDescriptors(int* fds, int capacity) {
  int count = 0;
  for (const Port& port : g_ports) {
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
  for (Port& port : g_ports) {
    if (!port.open || !port.carrier || port.output.Empty()) continue;
    WatchCarrier(port);
    progress = SendQueued(port) || progress;
  }
  return progress;
}

}  // namespace platform

namespace platform {

namespace {

// True when an open port has lost its caller.
bool AnyCallerGone() {
  for (const Port& port : g_ports) {
    if (port.open && !port.carrier) return true;
  }
  return false;
}

}  // namespace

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
    for (Port& port : g_ports) {
      if (port.open && port.carrier) LookForHangUp(port);
    }
    if (AnyCallerGone()) return FossilWaitEnd::HangUp;
    if (ready) return FossilWaitEnd::Ready;
    if (StopSignalReceived()) return FossilWaitEnd::TimeOrStop;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return FossilWaitEnd::TimeOrStop;

    pollfd fds[2 * kPorts + 1];
    Port* portOf[2 * kPorts];
    bool inputOf[2 * kPorts];
    int count = 0;
    for (Port& port : g_ports) {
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
      Port& port = *portOf[i];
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
