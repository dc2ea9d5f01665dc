// A hostile telnet caller against the built door, on the listen: and the
// fd: transport: a flood of option requests, sent without ever reading
// what the door answers. The door's peak resident set must stay under
// 16 MB whatever is sent, and the same caller, once it reads again, must
// still be served to the end of a redemption.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "door_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/door_process.h"
#include "tests/support/loopback.h"

namespace {

using doortest::ChildProcess;

constexpr int kLimitMs = 20000;
constexpr long kPeakLimitKb = 16 * 1024;
constexpr size_t kFloodBytes = 100u * 1024 * 1024 + 3;
// A flood that the door holds back ends once nothing more goes for this long.
constexpr int kStuckMs = 3000;

// The process's peak resident set in kB (VmHWM), or -1.
long PeakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Sends the pattern again and again, up to the total, never reading;
// stops early once the socket takes nothing for kStuckMs. The bytes sent.
size_t Flood(int fd, const std::string& pattern, size_t total) {
  std::string block;
  while (block.size() < 1024 * 1024) block += pattern;
  size_t sent = 0;
  size_t offset = 0;
  while (sent < total) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kStuckMs) <= 0) break;
    const size_t want = std::min(block.size() - offset, total - sent);
    const ssize_t n = send(fd, block.data() + offset, want, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
    offset = (offset + static_cast<size_t>(n)) % block.size();
  }
  return sent;
}

// Sends the bytes while reading whatever the door sends meanwhile, so that
// a door that waits for its answers to be read is never stuck behind us.
bool SendWhileReading(int fd, const std::string& bytes, std::string& received) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  size_t done = 0;
  char buffer[65536];
  while (done < bytes.size()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (p.revents & POLLIN) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) return false;
      received.append(buffer, static_cast<size_t>(got));
    }
    if (p.revents & POLLOUT) {
      const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) done += static_cast<size_t>(n);
    }
  }
  return true;
}

// Reads until the raw stream holds the text after `from`, within the limit.
bool ReadUntilText(int fd, std::string& received, const std::string& text, size_t& from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  char buffer[65536];
  for (;;) {
    const size_t found = received.find(text, from);
    if (found != std::string::npos) {
      from = found + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    received.append(buffer, static_cast<size_t>(got));
  }
}

struct Case {
  const char* name;
  bool listen;          // listen: or a socket passed as fd:3
  std::string pattern;  // one round of the flood
  bool wholeFlood;      // the door reads all of it (its answers never pile up)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TelnetFlood : public ::testing::TestWithParam<Case> {};

TEST_P(TelnetFlood, TheDoorStaysSmallAndTheCallerIsStillServed) {
  alarm(300);
  const Case& c = GetParam();
  doortest::ScratchDir folder;
  clients_test::DemoBbs bbs;
  std::string problem;
  ASSERT_TRUE(clients_test::MakeRemoteDemo(folder.Path(), bbs, problem)) << problem;
  int errors[2];
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess door;
  int caller = -1;
  if (c.listen) {
    ASSERT_TRUE(clients_test::StartDoor(door, bbs,
                               {"DOS_DRIVE_C=" + bbs.driveC, "DOOR_CONSOLE=none", "FOSSIL_COM1=listen:127.0.0.1:0"},
                               nothing, nothing, errors[1], problem))
        << problem;
    const int port = clients_test::AnnouncedPort(
        clients_test::ReadLineWith(errors[0], "waiting for a telnet caller on 127.0.0.1:", kLimitMs));
    ASSERT_GT(port, 0);
    caller = doortest::ConnectToLoopback(port);
    ASSERT_GE(caller, 0);
  } else {
    int host = -1;
    ASSERT_TRUE(doortest::ConnectedPair(caller, host));
    ASSERT_TRUE(clients_test::StartDoor(door, bbs, {"DOS_DRIVE_C=" + bbs.driveC, "DOOR_CONSOLE=none", "FOSSIL_COM1=fd:3"},
                               nothing, nothing, errors[1], problem, host))
        << problem;
    close(host);
  }
  close(nothing);
  close(errors[1]);

  const size_t whole = kFloodBytes / c.pattern.size() * c.pattern.size();
  const size_t sent = Flood(caller, c.pattern, whole);
  if (c.wholeFlood) {
    EXPECT_EQ(sent, whole) << "the door stopped reading a flood it can answer once";
  }
  EXPECT_GT(sent, 0u);
  const long peak = PeakResidentKb(door.Pid());
  ASSERT_GT(peak, 0) << "the door is gone";
  EXPECT_LT(peak, kPeakLimitKb) << "after " << sent << " bytes of requests";

  // The caller reads again and redeems an ID; a request that the flood
  // left half sent is finished first.
  std::string received;
  size_t from = 0;
  ASSERT_TRUE(ReadUntilText(caller, received, "Do you wish to continue the process? [Yes]: ", from));
  const std::string rest = c.pattern.substr(sent % c.pattern.size());
  ASSERT_TRUE(SendWhileReading(caller, (rest.size() < c.pattern.size() ? rest : "") + "\r", received));
  ASSERT_TRUE(ReadUntilText(caller, received, "Please enter your 7-digit Subscription ID: ", from));
  ASSERT_TRUE(SendWhileReading(caller, "1000001\r", received));
  ASSERT_TRUE(ReadUntilText(caller, received, "MORVEN Version 1.2", from));
  EXPECT_EQ(door.Finish(kLimitMs), 0);
  EXPECT_EQ(doortest::ReadBytes(bbs.doorDir + "/ACTIVE10.DAT").find("1000001"), std::string::npos);
  close(caller);
  close(errors[0]);
  alarm(0);
}

// IAC DO 99: an option the door refuses; IAC WILL 0 / IAC WONT 0: the
// client turning binary input on and off, each answered.
const std::string kRefused("\xff\xfd\x63", 3);
const std::string kToggled("\xff\xfb\x00\xff\xfc\x00", 6);

INSTANTIATE_TEST_SUITE_P(Floods, TelnetFlood,
                         ::testing::Values(Case{"RefusedOptionOverListen", true, kRefused, true},
                                           Case{"RefusedOptionOverFd", false, kRefused, true},
                                           Case{"ToggledOptionOverListen", true, kToggled, false},
                                           Case{"ToggledOptionOverFd", false, kToggled, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
