// The "fd" transport: the caller is a connected stream socket that the host
// has already opened on a descriptor of the process, as a BBS that passes
// its telnet caller's socket to the door does (DOOR32.SYS comm type 2).
// The setting is fd:<N>. The socket is served with telnet handling, as a
// listen: caller is (telnet_socket.h).
//
// Initialise (04h) answers only when N names an open stream socket; the
// reason why not is written to standard error as one line. The socket's
// file status flags come back as they were at Close; the socket itself is
// the host's and stays open until the process ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/telnet_socket.h"
#include "platform/linux/transport_makers.h"

namespace platform {

// Reads the descriptor of an fd: setting: digits only, within an int;
// false when the text is no such number.
bool ParseDescriptor(std::string_view text, int& fd);

class DescriptorTransport : public TelnetSocketTransport {
 public:
  explicit DescriptorTransport(std::string_view setting);
  ~DescriptorTransport() override;

  bool Open() override;
  void Close() override;
  const char* Description() const override { return "morven Linux FOSSIL, telnet socket transport"; }

 private:
  std::string setting_;
  int fd_ = -1;        // the descriptor named, -1 when the setting names none
  int savedFlags_ = 0; // its file status flags before Open
};

}  // namespace platform
