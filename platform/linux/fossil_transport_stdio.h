// The "stdio" transport: the caller is on the process's standard input and
// output, the way Linux BBS packages hand a caller to a native door.
//
// A host may give the door a terminal device there (a host that spawns the
// door on a pseudo-terminal, telnetd, ssh). While the port is open such a
// terminal is raw: no echo, no line editing, no CR or LF turned into the
// other either way, eight bits, and no signals from keys (Ctrl-C is a key
// the caller typed). Its settings are put back exactly as found when the
// port closes, which every end of the process does, and also when the
// process dies of a crash signal. The terminal hanging up reads as its end:
// a lost carrier.
#pragma once

#include <termios.h>

#include <memory>
#include <string_view>

#include "platform/fossil_transport.h"
#include "platform/linux/transport_makers.h"

namespace platform {

// A link over two descriptors, switched to non-blocking mode while open.
class StdioTransport : public FossilTransport {
 public:
  // Standard input and output.
  StdioTransport() : StdioTransport(0, 1) {}
  // Any two descriptors, such as one end of a socket pair twice. The
  // transport never closes them.
  StdioTransport(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {}
  ~StdioTransport() override { Close(); }

  bool Open() override;
  void Close() override;
  const char* Description() const override { return "morven Linux FOSSIL, stdio transport"; }
  int InputDescriptor() const override { return inputFd_; }
  int OutputDescriptor() const override { return outputFd_; }
  long Receive(uint8_t* buffer, size_t size) override;
  long Send(const uint8_t* data, size_t size) override;

 private:
  int inputFd_;
  int outputFd_;
  bool open_ = false;
  bool outputIsSocket_ = false;
  int inputFlags_ = 0;   // file status flags as found, put back at Close
  int outputFlags_ = 0;
  // The terminal settings as found of each descriptor that is a terminal
  // of its own (both are one terminal when they share a device).
  bool inputRaw_ = false;
  bool outputRaw_ = false;
  termios inputModes_{};
  termios outputModes_{};
};

// The settings of a raw caller's terminal made from its own: the speed, the
// control characters and the modem control stay as found.
termios RawCallerTerminal(const termios& found);

}  // namespace platform
