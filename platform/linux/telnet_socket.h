// A telnet caller on a connected stream socket, under a FOSSIL port: the
// part that the listen: and fd: transports share. The socket is
// non-blocking like every link of the driver. Output is sent in its telnet
// wire form, and a byte counts as sent only once all of its wire form has
// left, so that the driver's queue, which flush waits for, always holds
// what has not reached the socket yet.
//
// Whatever the caller sends, the answers owed to the client stay bounded:
// the telnet layer never queues a refusal that is already waiting, and
// once kAnswerBound bytes of answers wait, the socket is not read again
// until the client takes some of them. Its requests then wait in the
// kernel's buffers, and TCP holds the client back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fossil_transport.h"
#include "platform/linux/telnet.h"

namespace platform {

class TelnetSocketTransport : public FossilTransport {
 public:
  int InputDescriptor() const override { return connection_; }
  int OutputDescriptor() const override { return connection_; }
  long Receive(uint8_t* buffer, size_t size) override;
  long Send(const uint8_t* data, size_t size) override;

  // Answers owed beyond this stop the reading of the caller's bytes.
  static constexpr size_t kAnswerBound = 4096;
  // How long a receive waits for the client to take answers while reading
  // is stopped, so that the key wait, which the unread bytes wake at once,
  // does not spin.
  static constexpr int kAnswerWaitMs = 100;

 protected:
  // Starts telnet on a connected socket: no delay for single keys where the
  // socket is TCP, and the door's opening sent. The socket must already be
  // non-blocking.
  void BeginTelnet(int connection);
  // Forgets the socket (the owner closes it or gives it back).
  void EndTelnet() { connection_ = -1; }
  int Connection() const { return connection_; }

 private:
  // Sends the queued negotiation answers as far as the socket takes them;
  // false when the caller is gone.
  bool SendAnswers();
  // The socket call that sends, without SIGPIPE: bytes sent, 0 when the
  // socket is full, -1 when the caller is gone.
  long SendBytes(const char* data, size_t size);
  // Waits a while for room on the socket when answers are owed beyond the
  // bound; true when the caller's bytes may be read.
  bool RoomForAnswers();

  int connection_ = -1;
  TelnetConnection telnet_;
  std::string answers_;  // negotiation bytes not yet sent
  std::string keys_;     // decoded input of one Receive
};

}  // namespace platform
