// A system log socket of a test's own: the door started with it finds it at
// /dev/log, in a private mount namespace whose /dev holds little more than
// that socket, so the test reads back every line the door logs and the
// host's log is left alone.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace doortest {

// The facility and severity numbers of a priority (RFC 5424).
namespace syslog_codes {
inline constexpr int kLocal0 = 16;
inline constexpr int kError = 3;
inline constexpr int kWarning = 4;
inline constexpr int kNotice = 5;
}  // namespace syslog_codes

// One message as the door sent it: "<priority>Mmm dd hh:mm:ss morven[pid]: text".
struct LogMessage {
  int priority = -1;  // facility * 8 + severity; -1 when there was none
  std::string stamp;  // "Mmm dd hh:mm:ss"
  std::string ident;  // what stands before ": ", e.g. "morven[1234]"
  std::string text;
};

class SystemLogSocket {
 public:
  SystemLogSocket();
  ~SystemLogSocket();
  SystemLogSocket(const SystemLogSocket&) = delete;
  SystemLogSocket& operator=(const SystemLogSocket&) = delete;

  // True when the socket is bound and a child can be given a /dev of its
  // own on this machine (a mount namespace needs the right to mount).
  bool Ready() const { return ready_; }
  // The socket's path, for DoorLaunch::systemLog.
  const std::string& Path() const { return path_; }
  // Every message received so far, in order.
  std::vector<LogMessage> Messages();
  // The texts of the messages received so far.
  std::vector<std::string> Texts();

 private:
  ScratchDir dir_;
  std::string path_;
  int fd_ = -1;
  bool ready_ = false;
  std::vector<LogMessage> messages_;
};

// In a child after fork: a private mount namespace in which /dev is a new
// directory with null, zero, urandom and tty, and log as a link to the
// socket. False when the system does not allow it.
bool EnterNamespaceWithLogSocket(const char* socketPath);

}  // namespace doortest
