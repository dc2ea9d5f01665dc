// The "listen" transport: the door waits for one telnet caller on a TCP
// address, for trying it with a real telnet client or a BBS terminal. The
// setting is listen:<host>:<port>, the host a numeric address ([...] for
// IPv6), a name such as localhost, or empty for every address.
//
// Initialise (04h) listens and waits until a caller connects or a stop
// signal arrives; then the listening socket is closed, so a second caller
// is refused while the first is on line. Port 0 takes a free port and
// writes the address it got to standard error as one line,
//   morven: waiting for a telnet caller on 127.0.0.1:40123
// for scripts and tests that need a port nobody else holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fossil_transport.h"
#include "platform/linux/telnet_socket.h"
#include "platform/linux/transport_makers.h"

namespace platform {

// The address of a listen: setting.
struct ListenAddress {
  std::string host;  // empty: every address
  uint16_t port = 0; // 0: any free port
};

// Reads "<host>:<port>"; false when the text is no such address.
bool ParseListenAddress(std::string_view text, ListenAddress& address);

// A telnet caller on a socket accepted from a listening one.
class ListenTransport : public TelnetSocketTransport {
 public:
  explicit ListenTransport(std::string_view setting);
  ~ListenTransport() override;

  // Binds and listens when not yet listening; Open does this itself, tests
  // call it first to learn the port. False when the address cannot be had.
  bool Listen();
  // The port listened on, once Listen has succeeded.
  uint16_t BoundPort() const { return boundPort_; }

  bool Open() override;
  void Close() override;
  const char* Description() const override { return "morven Linux FOSSIL, telnet transport"; }

 private:
  // Waits for the caller and takes the connection, -1 on a stop signal or
  // a failure of the listening socket.
  int AcceptCaller();

  std::string setting_;
  ListenAddress address_;
  bool valid_ = false;
  int listener_ = -1;
  uint16_t boundPort_ = 0;
};

}  // namespace platform
