// The telnet socket shared by the listen: and fd: transports.
#include "platform/linux/telnet_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/stop_signal_poll.h"

namespace platform {

void TelnetSocketTransport::BeginTelnet(int connection) {
  connection_ = connection;
  // Echoed keys go out one by one: without this, each would wait for the
  // acknowledgement of the one before. A socket that is not TCP refuses it,
  // which is as good.
  int on = 1;
  setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  telnet_ = TelnetConnection{};
  answers_.clear();
  telnet_.Start(answers_);
  SendAnswers();
}

long TelnetSocketTransport::SendBytes(const char* data, size_t size) {
  for (;;) {
    ssize_t sent = send(connection_, data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool TelnetSocketTransport::SendAnswers() {
  while (!answers_.empty()) {
    long sent = SendBytes(answers_.data(), answers_.size());
    if (sent < 0) return false;
    if (sent == 0) return true;
    answers_.erase(0, static_cast<size_t>(sent));
  }
  // Every answer has left: a request may be answered again.
  telnet_.RepliesSent();
  return true;
}

bool TelnetSocketTransport::RoomForAnswers() {
  if (answers_.size() < kAnswerBound) return true;
  pollfd fd{connection_, POLLOUT, 0};
  PollUntilStopped(&fd, 1, kAnswerWaitMs);
  // Answers never go between the halves of a doubled byte.
  if (telnet_.OutputBetweenBytes()) SendAnswers();
  return answers_.size() < kAnswerBound;
}

long TelnetSocketTransport::Receive(uint8_t* buffer, size_t size) {
  if (connection_ < 0) return kTransferGone;
  // Answers wait only while a doubled byte is half sent: they must not
  // land between its two halves.
  if (telnet_.OutputBetweenBytes() && !SendAnswers()) return kTransferGone;
  if (!RoomForAnswers()) return kTransferWouldBlock;
  // One read's answers are never more than the bytes read (each request of
  // three bytes gets at most one answer of three), so the bound holds
  // within a read's size.
  size = std::min(size, kAnswerBound);
  for (;;) {
    ssize_t got = recv(connection_, buffer, size, 0);
    if (got == 0) return kTransferGone;  // the caller closed the connection
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return kTransferWouldBlock;
      return kTransferGone;
    }
    keys_.clear();
    telnet_.Receive(buffer, static_cast<size_t>(got), keys_, answers_);
    // Keys are never more than the bytes they came in.
    std::copy(keys_.begin(), keys_.end(), buffer);
    // A caller gone while answers were owed still has these keys read; the
    // next receive sees the end.
    if (telnet_.OutputBetweenBytes() && !SendAnswers() && keys_.empty()) return kTransferGone;
    // A read of nothing but commands gives no key; the caller's next bytes
    // wake the idle wait again.
    return static_cast<long>(keys_.size());
  }
}

long TelnetSocketTransport::Send(const uint8_t* data, size_t size) {
  if (connection_ < 0) return kTransferGone;
  if (telnet_.OutputBetweenBytes()) {
    if (!SendAnswers()) return kTransferGone;
    if (!answers_.empty()) return kTransferWouldBlock;
  }
  const std::string_view wire = telnet_.OutputPiece(data, size);
  if (wire.empty()) return static_cast<long>(telnet_.OutputSent(0));
  long sent = SendBytes(wire.data(), wire.size());
  if (sent < 0) return kTransferGone;
  return static_cast<long>(telnet_.OutputSent(static_cast<size_t>(sent)));
}

}  // namespace platform
