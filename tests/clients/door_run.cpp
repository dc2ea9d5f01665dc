// Running the built door for the client tests.
#include "door_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace clients_test {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at least 0.
int Left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The environment of the test less every setting the door reads itself,
// so that a setting of the shell that runs the tests cannot change a run.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("FOSSIL_COM", 0) == 0 || text.rfind("DOS_DRIVE_", 0) == 0 ||
        text.rfind("DOOR_CONSOLE=", 0) == 0) {
      continue;
    }
    environment.push_back(text);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

}  // namespace

bool MakeRemoteDemo(const std::string& folder, DemoBbs& bbs, std::string& problem) {
  const std::filesystem::path binary(MORVEN_BINARY);
  const std::string maker = (binary.parent_path() / "make_demo_bbs").string();
  // MORVEN_TEST_DATA is <repository>/tests/data; the demo's texts are in
  // <repository>/demo.
  const std::string demo =
      (std::filesystem::path(MORVEN_TEST_DATA).parent_path().parent_path() / "demo").string();
  if (access(maker.c_str(), X_OK) != 0) {
    problem = maker + " is not built (it is part of the default build)";
    return false;
  }
  bbs.driveC = folder + "/drive_c";
  bbs.doorDir = bbs.driveC + "/DOORS/MORVEN";
  mkdir(bbs.driveC.c_str(), 0755);
  if (RunCommand({maker, demo, bbs.driveC, "remote"}, {}, nullptr, 30000) != 0) {
    problem = "make_demo_bbs failed on " + demo;
    return false;
  }
  return true;
}

int RunCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& settings,
               std::string* output, int limitMs) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> environment(settings);
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    return -1;
  }
  ChildProcess child;
  child.Adopt(pid);
  // The output is read to its end (or the limit) before the exit is
  // waited for, so that a child writing much never blocks on the pipe.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  char buffer[4096];
  for (int left = Left(deadline); left > 0; left = Left(deadline)) {
    pollfd p{pipeEnds[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    if (output != nullptr) output->append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  return child.WaitForExit(Left(deadline));
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) WaitForExit(0);
}

bool ChildProcess::StartDoor(const DemoBbs& bbs, const std::vector<std::string>& settings,
                             int input, int output, int error, std::string& problem, int passed) {
  const std::vector<std::string> environment = CleanEnvironment(settings);
  pid_t pid = fork();
  if (pid < 0) {
    problem = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // Its own process group, so that a stop signal meant for the test
    // runner does not reach the door, nor the door's for the runner.
    setpgid(0, 0);
    if (input >= 0) dup2(input, STDIN_FILENO);
    if (output >= 0) dup2(output, STDOUT_FILENO);
    if (error >= 0) dup2(error, STDERR_FILENO);
    // dup2 leaves close-on-exec off on the copy, so it reaches the door.
    if (passed >= 0 && passed != 3) dup2(passed, 3);
    if (passed == 3) fcntl(3, F_SETFD, 0);
    if (chdir(bbs.doorDir.c_str()) != 0) _exit(126);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char door[] = "C:\\DOORS\\MORVEN";
    char* argv[] = {const_cast<char*>(MORVEN_BINARY), door, nullptr};
    execve(MORVEN_BINARY, argv, envp.data());
    _exit(127);
  }
  pid_ = pid;
  return true;
}

bool ChildProcess::StartDoorOnTerminal(const DemoBbs& bbs, const std::vector<std::string>& settings,
                                       int terminal, std::string& problem) {
  const std::vector<std::string> environment = CleanEnvironment(settings);
  pid_t pid = fork();
  if (pid < 0) {
    problem = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    setsid();
    if (ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(125);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(terminal, fd);
    if (chdir(bbs.doorDir.c_str()) != 0) _exit(126);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char door[] = "C:\\DOORS\\MORVEN";
    char* argv[] = {const_cast<char*>(MORVEN_BINARY), door, nullptr};
    execve(MORVEN_BINARY, argv, envp.data());
    _exit(127);
  }
  pid_ = pid;
  return true;
}

int ChildProcess::WaitForExit(int limitMs) {
  if (pid_ <= 0) return -1;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || Left(deadline) == 0) break;
    poll(nullptr, 0, 20);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

bool ReadUntil(int fd, TerminalEmulator& screen, std::string& transcript,
               const std::function<bool()>& condition, int limitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  char buffer[4096];
  while (!condition()) {
    const int left = Left(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left < 100 ? left : 100) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return condition();  // the other side closed (EIO on a pty)
    transcript.append(buffer, static_cast<size_t>(got));
    screen.Feed(std::string_view(buffer, static_cast<size_t>(got)));
  }
  return true;
}

std::string ReadLineWith(int fd, const std::string& text, int limitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  std::string pending;
  for (int left = Left(deadline); left > 0; left = Left(deadline)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c != '\n') {
      pending.push_back(c);
      continue;
    }
    if (pending.find(text) != std::string::npos) return pending;
    pending.clear();
  }
  return {};
}

bool ConnectedPair(int& caller, int& host) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  caller = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  host = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  return ok && host >= 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int AnnouncedPort(const std::string& line) {
  const size_t colon = line.rfind(':');
  if (colon == std::string::npos) return 0;
  return std::atoi(line.c_str() + colon + 1);
}

int ConnectToLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace clients_test
