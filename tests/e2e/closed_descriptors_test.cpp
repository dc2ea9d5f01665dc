// A host may start the door with standard input, output or error closed.
// The door must not let a file it opens take that number: a report meant
// for standard error would then be written into the file. Each case closes
// one of the three and runs into a file error while USERS.DAT is open (a
// user file of no whole number of records). With standard error closed the
// caller is on standard input and output, as a BBS hands a caller over;
// with one of those closed the caller is on a serial line (a
// pseudo-terminal), which leaves the other two to the door.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_fixture.h"

extern char** environ;

namespace e2e {
namespace {

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Where the caller is.
enum class Link { Stdio, Serial };

// The door with one standard descriptor closed. The caller's end is a
// socket pair on standard input and output, or the master side of a
// pseudo-terminal whose slave is the door's serial line; the descriptors
// that are neither closed nor the caller's are /dev/null, but for standard
// error, a pipe that the test reads.
class DoorWithClosedDescriptor {
 public:
  ~DoorWithClosedDescriptor() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {modem_, line_, errors_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Start(const std::string& directory, const std::string& driveC, int closed, Link link) {
    char name[128] = {};
    if (link == Link::Serial) {
      if (openpty(&modem_, &line_, name, nullptr, nullptr) != 0) return false;
      fcntl(modem_, F_SETFD, FD_CLOEXEC);
      fcntl(line_, F_SETFD, FD_CLOEXEC);
    } else {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
      modem_ = pair[0];
      line_ = pair[1];
    }
    fcntl(modem_, F_SETFL, O_NONBLOCK);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (text.starts_with("DOS_DRIVE_") || text.starts_with("DOOR_") || text.starts_with("FOSSIL_COM")) continue;
      environment.emplace_back(text);
    }
    environment.push_back("DOS_DRIVE_C=" + driveC);
    environment.push_back("DOOR_CONSOLE=none");
    environment.push_back(link == Link::Serial ? std::string("FOSSIL_COM1=serial:") + name : "FOSSIL_COM1=stdio");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = MORVEN_BINARY;
    std::string argument = TestBbs::kDoorArgument;
    char* argv[] = {program.data(), argument.data(), nullptr};
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    int pipeFds[2];
    if (null < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(link == Link::Stdio ? line_ : null, STDIN_FILENO);
      dup2(link == Link::Stdio ? line_ : null, STDOUT_FILENO);
      dup2(pipeFds[1], STDERR_FILENO);
      close(closed);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    close(null);
    close(pipeFds[1]);
    if (link == Link::Stdio) {
      close(line_);
      line_ = -1;
    }
    errors_ = pipeFds[0];
    fcntl(errors_, F_SETFL, O_NONBLOCK);
    return pid_ > 0;
  }

  // Reads the line until the text has come after what an earlier wait found.
  bool WaitFor(const std::string& text) {
    const long long deadline = NowMs() + kPromptBoundMs;
    for (;;) {
      const size_t at = received_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (NowMs() >= deadline || !Pump(50)) return false;
    }
  }

  bool Send(const std::string& keys) {
    return write(modem_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  // The exit code, or kKilledAtBound.
  int Finish() {
    const long long deadline = NowMs() + kEndBoundMs;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (NowMs() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ended_ = true;
        return kKilledAtBound;
      }
      Pump(20);
    }
    ended_ = true;
    while (Pump(10)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kEndedBySignal;
  }

  const std::string& Received() const { return received_; }
  const std::string& Errors() const { return errorText_; }

 private:
  // Takes what the line and the error pipe have, waiting up to waitMs;
  // false when nothing more can come.
  bool Pump(int waitMs) {
    pollfd fds[2] = {{modem_, POLLIN, 0}, {errors_, POLLIN, 0}};
    if (poll(fds, 2, waitMs) <= 0) return !ended_;
    bool more = false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? received_ : errorText_).append(buffer, static_cast<size_t>(got));
        more = true;
      }
    }
    return more || !ended_;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int modem_ = -1;
  int line_ = -1;
  int errors_ = -1;
  std::string received_;
  std::string errorText_;
  size_t seen_ = 0;
};

TEST_F(DoorTest, AClosedStandardDescriptorNeverLetsAReportIntoAFile) {
  const struct {
    const char* what;
    int closed;
    Link link;
  } cases[] = {
      {"standard input closed", STDIN_FILENO, Link::Serial},
      {"standard output closed", STDOUT_FILENO, Link::Serial},
      {"standard error closed", STDERR_FILENO, Link::Stdio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    // A record and a half: the caller's record cannot be read.
    const std::string users = bbs.UsersBytes().substr(0, kUserRecordSize + kUserRecordSize / 2);
    ASSERT_TRUE(WriteBytes(bbs.UsersDat(), users));
    DoorWithClosedDescriptor door;
    ASSERT_TRUE(door.Start(bbs.DoorDir(), bbs.DriveC(), c.closed, c.link));
    ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received() << door.Errors();
    ASSERT_TRUE(door.Send("\r"));
    ASSERT_TRUE(door.WaitFor(kIdPrompt)) << door.Received();
    ASSERT_TRUE(door.Send("1000001\r"));
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(FirstDifference(ReadBytes(bbs.UsersDat()), users), "");
    EXPECT_NE(door.Received().find(kClosingLines), std::string::npos) << door.Received();
    if (c.closed != STDERR_FILENO) {
      EXPECT_NE(door.Errors().find("File error 100 at USERS.DAT"), std::string::npos) << door.Errors();
    }
    ExpectListsUnchanged();
  }
}

}  // namespace
}  // namespace e2e
