// The listen: transport on a fixed port, before any caller comes: the
// sysop's copy says that the door waits and where, and a stop signal while
// it waits ends the door with a plain message, not as a failed driver.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door_run.h"
#include "tests/support/door_process.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kLimitMs = 20000;

// A loopback port that was free a moment ago.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The rest of what comes on fd until the other side closes, within the limit.
std::string ReadToEnd(int fd) {
  std::string text;
  for (int round = 0; round < kLimitMs / 100; ++round) {
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
      continue;
    }
    usleep(100 * 1000);
  }
  return text;
}

TEST(ListenWait, AFixedPortSaysWhereItWaitsAndAStopWhileWaitingIsNoDriverFailure) {
  alarm(120);
  doortest::ScratchDir folder;
  ASSERT_FALSE(folder.Path().empty());
  clients_test::DemoBbs bbs;
  std::string problem;
  ASSERT_TRUE(clients_test::MakeRemoteDemo(folder.Path(), bbs, problem)) << problem;
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    const int port = FreePort();
    ASSERT_GT(port, 0);
    int errors[2];
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    doortest::ChildProcess door;
    ASSERT_TRUE(clients_test::StartDoor(door, bbs,
                                        {"DOS_DRIVE_C=" + bbs.driveC, "DOOR_CONSOLE=none",
                                         "FOSSIL_COM1=listen:127.0.0.1:" + std::to_string(port)},
                                        nothing, -1, errors[1], problem))
        << problem;
    close(nothing);
    close(errors[1]);
    const std::string waiting = "Waiting for a telnet caller on 127.0.0.1:" + std::to_string(port) + ".";
    EXPECT_EQ(clients_test::ReadLineWith(errors[0], waiting, kLimitMs), waiting);
    door.Signal(signal);
    const std::string rest = ReadToEnd(errors[0]);
    close(errors[0]);
    EXPECT_EQ(door.Finish(), 0) << rest;
    const std::string stopped = std::string("The door was stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGHUP") +
                                " before the caller's link was up.\n";
    EXPECT_EQ(rest, stopped);
  }
}

}  // namespace
