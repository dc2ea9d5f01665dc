// The stdio transport. Both descriptors are made non-blocking while the port
// is open, so that neither a silent caller nor a caller who reads slowly can
// stop the door; their old flags come back at Close, because the open file
// description is shared with whoever started the door.
#include "platform/fossil_transport_stdio.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace platform {

namespace {

// True when the descriptor is open.
bool DescriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// True when the descriptor is a socket (then send() can refuse SIGPIPE).
bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

bool StdioTransport::Open() {
  if (open_) return true;
  if (!DescriptorOpen(inputFd_) || !DescriptorOpen(outputFd_)) return false;
  // Both flags are read before either is changed: the two descriptors are
  // often one open file description (a socket or a terminal twice), and the
  // second reading would otherwise see the first change.
  inputFlags_ = fcntl(inputFd_, F_GETFL);
  outputFlags_ = fcntl(outputFd_, F_GETFL);
  if (inputFlags_ == -1 || outputFlags_ == -1) return false;
  fcntl(inputFd_, F_SETFL, inputFlags_ | O_NONBLOCK);
  fcntl(outputFd_, F_SETFL, outputFlags_ | O_NONBLOCK);
  outputIsSocket_ = IsSocket(outputFd_);
  open_ = true;
  LinkUsesDescriptor(inputFd_);
  LinkUsesDescriptor(outputFd_);
  return true;
}

void StdioTransport::Close() {
  if (!open_) return;
  open_ = false;
  fcntl(outputFd_, F_SETFL, outputFlags_);
  fcntl(inputFd_, F_SETFL, inputFlags_);
}

long StdioTransport::Receive(uint8_t* buffer, size_t size) {
  if (!open_) return kTransferGone;
  for (;;) {
    ssize_t got = read(inputFd_, buffer, size);
    if (got > 0) return static_cast<long>(got);
    if (got == 0) return kTransferGone;  // end of input: the caller hung up
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTransferWouldBlock;
    return kTransferGone;  // ECONNRESET, EIO (a terminal hung up), ...
  }
}

long StdioTransport::Send(const uint8_t* data, size_t size) {
  if (!open_) return kTransferGone;
  for (;;) {
    ssize_t sent = outputIsSocket_ ? send(outputFd_, data, size, MSG_NOSIGNAL)
                                   : write(outputFd_, data, size);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTransferWouldBlock;
    // EPIPE, ECONNRESET, EIO and the rest: this descriptor will not carry
    // the caller's output again.
    return kTransferGone;
  }
}

std::unique_ptr<FossilTransport> MakeStdioTransport(std::string_view) {
  return std::make_unique<StdioTransport>();
}

}  // namespace platform
