// The Linux system log: a datagram to the local log socket /dev/log in the
// traditional syslog form, "<priority>Mmm dd hh:mm:ss morven[pid]: line".
// The socket is opened for each line and never blocks: a log daemon that
// is slow or gone must not hold up the caller.
#include "platform/linux/system_log_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/linux/cp437.h"

namespace platform {
namespace {

constexpr const char* kLogSocket = "/dev/log";
constexpr const char* kIdent = "morven";
constexpr int kDefaultFacility = 16;  // local0

// The facilities a sysop may choose, with their syslog codes.
struct FacilityName {
  const char* name;
  int code;
};
constexpr FacilityName kFacilities[] = {
    {"user", 1},    {"daemon", 3},  {"local0", 16}, {"local1", 17}, {"local2", 18},
    {"local3", 19}, {"local4", 20}, {"local5", 21}, {"local6", 22}, {"local7", 23},
};

// The syslog severity of each of ours: err, warning, notice, info.
int SeverityCode(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::Error: return 3;
    case LogSeverity::Warning: return 4;
    case LogSeverity::Notice: return 5;
    case LogSeverity::Info: return 6;
  }
  return 6;
}

// The message as it goes out: the header, then the line in UTF-8.
std::string Message(int priority, std::string_view line) {
  char stamp[32] = {};
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // The month's name is always English, as the syslog form wants it.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string message = "<" + std::to_string(priority) + ">" + stamp + " " + kIdent + "[" +
                        std::to_string(static_cast<long>(getpid())) + "]: ";
  for (const char c : line) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) {
      message += '?';
    } else {
      AppendCp437Glyph(message, byte);
    }
  }
  return message;
}

// Sends one message on a socket of the given type; false when the socket
// could not be reached that way.
bool SendTo(int type, const std::string& message) {
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kLogSocket, sizeof address.sun_path - 1);
  bool sent = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // A stream socket takes a zero byte as the end of each message.
    const size_t length = type == SOCK_STREAM ? message.size() + 1 : message.size();
    sent = send(fd, message.c_str(), length, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
  }
  close(fd);
  return sent;
}

// Each line as one message to the log socket, under the facility of the
// setting in force.
class LinuxSystemLog : public SystemLogService {
 public:
  void Write(LogSeverity severity, std::string_view line) override {
    int facility = SyslogFacility(std::getenv("DOOR_SYSLOG_FACILITY"));
    if (facility < 0) facility = kDefaultFacility;
    const std::string message = Message(facility * 8 + SeverityCode(severity), line);
    if (!SendTo(SOCK_DGRAM, message)) SendTo(SOCK_STREAM, message);
  }
};

}  // namespace

int SyslogFacility(const char* setting) {
  if (setting == nullptr || *setting == '\0') return kDefaultFacility;
  for (const FacilityName& facility : kFacilities) {
    if (std::strcmp(setting, facility.name) == 0) return facility.code;
  }
  return -1;
}

SystemLogService& LinuxSystemLogService() {
  static LinuxSystemLog linuxLog;
  return linuxLog;
}

}  // namespace platform
