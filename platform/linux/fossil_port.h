// A COM port of the Linux FOSSIL driver: the transport the port talks
// through, its transmit queue and receive buffer, its carrier, and the moves
// of bytes between the queues and the caller's link that the driver's
// functions, the idle wait and the hang-up wait share.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/fossil_transport.h"
#include "platform/linux/byte_ring.h"
#include "platform/linux/fossil_charset.h"

namespace platform {

// COM1 to COM8, as ports 0 to 7.
constexpr int kFossilPorts = 8;

struct FossilPort {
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

// The driver's ports, one for each COM port.
extern FossilPort fossilPorts[kFossilPorts];

// The idle wait's test for bytes already taken off the descriptor; the
// context is the port.
bool PortHasInput(void* context);

// Sends what the link takes now; true when some byte left.
bool SendQueued(FossilPort& port);

// Takes what has been received, as far as the input buffer has room. The
// bytes are turned into the door's keys where they lie.
void TakeInput(FossilPort& port);

// Sends until at most `keep` bytes are queued. Gives up, marking the port
// stalled, when the caller takes nothing for the limit; true when reached.
bool SendDownTo(FossilPort& port, size_t keep, int limitMs);

// The port's transport gives its descriptors back; the port is closed.
void ClosePort(FossilPort& port);

}  // namespace platform
