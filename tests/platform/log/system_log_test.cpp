// The Linux system log: what reaches /dev/log (the priority from the
// facility setting and the severity, the time stamp, the ident with the
// process id, the text in UTF-8 without control bytes), a log that does not
// read never holding the door up, and the facility setting's check.
#include "platform/system_log.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/system_log_socket.h"

namespace {

using doortest::EnterNamespaceWithLogSocket;
using doortest::LogMessage;
using doortest::SystemLogSocket;
using platform::LogSeverity;

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs the body in a child whose /dev/log is the socket; the child's
// process id, or -1 when it did not end by itself with code 0 in time.
pid_t LogInChild(const SystemLogSocket& socket, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!EnterNamespaceWithLogSocket(socket.Path().c_str())) _exit(2);
    body();
    _exit(0);
  }
  if (pid < 0) return -1;
  const long long deadline = NowMs() + 20000;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? pid : -1;
}

class LinuxSystemLog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!socket.Ready()) GTEST_SKIP() << "no private mount namespace can be made here";
  }
  SystemLogSocket socket;
};

TEST_F(LinuxSystemLog, ALineReachesTheLogWithItsPriorityStampIdentAndText) {
  const pid_t pid = LogInChild(socket, [] {
    unsetenv("DOOR_SYSLOG_FACILITY");
    // An escape, a bell and a u with diaeresis of code page 437.
    platform::WriteSystemLog(LogSeverity::Error, "File error 5 at A\x1b[2J\a\x81.TXT.");
  });
  ASSERT_GT(pid, 0);
  const std::vector<LogMessage> messages = socket.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].priority, 16 * 8 + 3);
  EXPECT_EQ(messages[0].ident, "morven[" + std::to_string(pid) + "]");
  EXPECT_EQ(messages[0].text, "File error 5 at A?[2J?\xc3\xbc.TXT.");
  // Mmm dd hh:mm:ss, the day padded with a blank.
  const std::string& stamp = messages[0].stamp;
  ASSERT_EQ(stamp.size(), 15u);
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t month = months.find(stamp.substr(0, 3));
  EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << stamp;
  EXPECT_EQ(stamp[3], ' ') << stamp;
  EXPECT_TRUE(stamp[4] == ' ' || (stamp[4] >= '1' && stamp[4] <= '3')) << stamp;
  EXPECT_TRUE(stamp[5] >= '0' && stamp[5] <= '9') << stamp;
  EXPECT_EQ(stamp.substr(6, 1) + stamp.substr(9, 1) + stamp.substr(12, 1), " ::") << stamp;
}

TEST_F(LinuxSystemLog, ThePriorityIsTheFacilitySettingAndTheSeverity) {
  const struct {
    const char* facility;  // nullptr: not set
    LogSeverity severity;
    int priority;
  } cases[] = {
      {nullptr, LogSeverity::Error, 16 * 8 + 3}, {"", LogSeverity::Warning, 16 * 8 + 4},
      {"user", LogSeverity::Notice, 1 * 8 + 5},  {"daemon", LogSeverity::Info, 3 * 8 + 6},
      {"local0", LogSeverity::Info, 16 * 8 + 6}, {"local5", LogSeverity::Warning, 21 * 8 + 4},
      {"local7", LogSeverity::Error, 23 * 8 + 3},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    ASSERT_GT(LogInChild(socket,
                         [&] {
                           if (c.facility == nullptr) {
                             unsetenv("DOOR_SYSLOG_FACILITY");
                           } else {
                             setenv("DOOR_SYSLOG_FACILITY", c.facility, 1);
                           }
                           platform::WriteSystemLog(c.severity, "a line");
                         }),
              0);
    const std::vector<LogMessage> messages = socket.Messages();
    ASSERT_EQ(messages.size(), seen + 1);
    seen = messages.size();
    EXPECT_EQ(messages.back().priority, c.priority) << (c.facility == nullptr ? "unset" : c.facility);
  }
}

TEST_F(LinuxSystemLog, ALogThatDoesNotReadNeverHoldsTheDoorUp) {
  // The socket takes only so many datagrams before someone reads it: far
  // fewer than these.
  const int kLines = 5000;
  ASSERT_GT(LogInChild(socket,
                       [] {
                         for (int i = 0; i < kLines; ++i) platform::WriteSystemLog(LogSeverity::Info, "a line");
                       }),
            0);
  const size_t received = socket.Messages().size();
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, static_cast<size_t>(kLines));
}

TEST(SystemLogSetting, AFacilityThatIsNoneIsNamed) {
  const struct {
    const char* value;  // nullptr: not set
    std::string problem;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"local0", ""},
      {"user", ""},
      {"kern",
       "The setting DOOR_SYSLOG_FACILITY=kern names no facility (user, daemon, local0 to local7)."},
      {"LOCAL0",
       "The setting DOOR_SYSLOG_FACILITY=LOCAL0 names no facility (user, daemon, local0 to local7)."},
      {"local8",
       "The setting DOOR_SYSLOG_FACILITY=local8 names no facility (user, daemon, local0 to local7)."},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("DOOR_SYSLOG_FACILITY");
    } else {
      setenv("DOOR_SYSLOG_FACILITY", c.value, 1);
    }
    EXPECT_EQ(platform::SystemLogSettingProblem(), c.problem) << (c.value == nullptr ? "unset" : c.value);
  }
  unsetenv("DOOR_SYSLOG_FACILITY");
}

}  // namespace
