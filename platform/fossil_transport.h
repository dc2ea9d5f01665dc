// What a port of the Linux FOSSIL driver talks through: a transport moves
// bytes to and from the caller without ever blocking; the driver around it
// keeps the queues and the carrier. The setting FOSSIL_COMn chooses the
// transport of COM port n through a table of kinds, to which further kinds
// are added as rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Outcome of a transfer that is not a byte count.
constexpr long kTransferWouldBlock = 0;  // nothing moved; try again later
constexpr long kTransferGone = -1;       // the caller is gone: carrier off

// One caller's link under a FOSSIL port.
class FossilTransport {
 public:
  virtual ~FossilTransport() = default;
  // Makes the link ready; false when it cannot be used (no driver answers).
  virtual bool Open() = 0;
  // Puts the descriptors back as they were found; closes what it opened.
  virtual void Close() = 0;
  // The identification text of the driver on this link.
  virtual const char* Description() const = 0;
  // Descriptors that the idle wait polls; -1 when there are none.
  virtual int InputDescriptor() const = 0;
  virtual int OutputDescriptor() const = 0;
  // Takes up to size received bytes without waiting: a count, or one of the
  // kTransfer values (end of input and read errors are kTransferGone).
  virtual long Receive(uint8_t* buffer, size_t size) = 0;
  // Sends up to size bytes without waiting: a count, or a kTransfer value.
  virtual long Send(const uint8_t* data, size_t size) = 0;
  // False when the line itself reports the carrier gone (a hang-up).
  virtual bool LineCarrier() { return true; }
  // Waits, within the transport's own bound, until what was sent has left
  // the machine (a serial line's output queue); false when it gave up.
  virtual bool WaitUntilSent() { return true; }
};

// A kind of transport: the setting's text before any ':' and a maker that
// gets the text after it.
struct FossilTransportKind {
  const char* name;
  std::unique_ptr<FossilTransport> (*make)(std::string_view argument);
};

// The transport a FOSSIL_COMn value names. A value that names no known kind
// gives the "none" transport and a message in problem; otherwise problem is
// left empty.
std::unique_ptr<FossilTransport> MakeFossilTransport(std::string_view setting,
                                                     std::string& problem);

// The transport of a port (0 is COM1) by its setting FOSSIL_COMn, or by
// the setting that SetPortTransport gave it.
std::unique_ptr<FossilTransport> MakeFossilTransportForPort(int port, std::string& problem);

// The port (0 is COM1) uses this setting in place of its FOSSIL_COMn: the
// drop file says where the caller is (a DOOR32.SYS telnet caller's socket,
// "fd:N"). An empty setting gives the port its FOSSIL_COMn back.
void SetPortTransport(int port, std::string_view setting);

// The setting of the transport that serves a caller's socket which the host
// has already opened, by the handle the drop file gives for it: "fd:"
// followed by the handle as written, for SetPortTransport.
std::string HandedSocketTransport(std::string_view handle);

// Closes every open port of the Linux driver, released (05h) or not, and
// puts the descriptors back as they were. Queued output leaves first, for
// as long as the caller keeps taking it, within the stall limit. Called at
// the end of the process; tests use it to start afresh.
void CloseFossilPorts();

// For the idle wait: fills fds with the output descriptors of the ports that
// have output queued and returns their number (at most capacity).
int FossilOutputDescriptors(int* fds, int capacity);
// Sends whatever queued output the links take now, without waiting; true
// when some byte left.
bool FossilDrainOutput();

// For a wait that only a hang-up or a stop signal may cut short (a lock
// wait): sleeps up to the milliseconds while queued output keeps leaving
// and what the caller sends is taken into the port's input buffer, where
// the door still finds it, so that the end of the link shows. True when
// the caller of an open port is gone, at the start or during the wait.
bool FossilWaitForHangUp(int milliseconds);

// What ended a FossilWaitForHangUpOrReady.
enum class FossilWaitEnd {
  TimeOrStop,  // the time ran out, or a stop signal has come
  HangUp,      // the caller of an open port is gone
  Ready,       // the descriptor became readable
};

// The same wait, which also ends when the descriptor (an eventfd or a pipe
// that another thread writes, -1 for none) becomes readable. A hang-up
// seen in the same turn comes first.
FossilWaitEnd FossilWaitForHangUpOrReady(int milliseconds, int descriptor);

}  // namespace platform
