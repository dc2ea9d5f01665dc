// Running the door in a process of its own.
#include "tests/support/door_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/system_log_socket.h"

extern char** environ;

namespace doortest {

namespace {

// Settings of the test's own environment that would change how the door
// runs; a launch names the ones it wants.
bool DoorSetting(const char* entry) {
  return std::strncmp(entry, "DOOR_CONSOLE=", 13) == 0 || std::strncmp(entry, "FOSSIL_COM", 10) == 0 ||
         std::strncmp(entry, "DOS_DRIVE_", 10) == 0;
}

// The name part of "NAME=value".
std::string SettingName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> DoorEnvironment(const DoorLaunch& launch, const std::vector<std::string>& defaults) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!DoorSetting(*entry)) entries.emplace_back(*entry);
  }
  std::vector<std::string> wanted = defaults;
  wanted.insert(wanted.end(), launch.environment.begin(), launch.environment.end());
  for (const std::string& setting : wanted) {
    const std::string name = SettingName(setting) + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    entries.push_back(setting);
  }
  return entries;
}

// Pointers for execve, made before the fork so that the child allocates
// nothing.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What a read of a non-blocking descriptor found.
enum class ReadResult { Data, Nothing, End };

// Appends what the descriptor has. End stands for its end or an error (a
// terminal whose last user has gone reads as EIO).
ReadResult ReadInto(int fd, std::string& into) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
      return ReadResult::Data;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Nothing;
    return ReadResult::End;
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// Waits, up to the bound, for the process to end; kills its whole group
// when it does not. Returns the exit code, kEndedBySignal or kKilledAtBound.
int Reap(pid_t pid, long long deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return kEndedBySignal;
    if (NowMs() >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return kKilledAtBound;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kEndedBySignal;
}

void KillIfRunning(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// The child's part after the fork: descriptors are in place.
[[noreturn]] void ExecDoor(const char* directory, const char* binary, char** argv, char** envp) {
  if (chdir(directory) != 0) _exit(126);
  execve(binary, argv, envp);
  _exit(127);
}

}  // namespace

DoorOnLink::~DoorOnLink() {
  if (!ended_) KillIfRunning(pid_);
  if (caller_ >= 0) close(caller_);
  if (errorPipe_ >= 0) close(errorPipe_);
}

bool DoorOnLink::Start(const DoorLaunch& launch) {
  int link[2];
  int errors[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, link) != 0) return false;
  if (pipe(errors) != 0) {
    close(link[0]);
    close(link[1]);
    return false;
  }
  std::vector<std::string> arguments = {launch.binary};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = DoorEnvironment(launch, {"DOOR_CONSOLE=none"});
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  pid_ = fork();
  if (pid_ == 0) {
    // A session of its own: no controlling terminal, and a group that a
    // bound can kill whole.
    setsid();
    dup2(link[1], 0);
    dup2(link[1], 1);
    dup2(errors[1], 2);
    close_range(3, ~0u, 0);
    if (!systemLog_.empty() && !EnterNamespaceWithLogSocket(systemLog_.c_str())) _exit(125);
    ExecDoor(launch.directory.c_str(), launch.binary.c_str(), argv.data(), envp.data());
  }
  close(link[1]);
  close(errors[1]);
  caller_ = link[0];
  errorPipe_ = errors[0];
  if (pid_ < 0) return false;
  fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
  fcntl(errorPipe_, F_SETFL, fcntl(errorPipe_, F_GETFL) | O_NONBLOCK);
  // A hung-up caller's sends must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool DoorOnLink::Pump(int waitMs) {
  pollfd fds[2];
  int count = 0;
  if (caller_ >= 0) fds[count++] = pollfd{caller_, POLLIN, 0};
  if (errorPipe_ >= 0) fds[count++] = pollfd{errorPipe_, POLLIN, 0};
  if (count == 0) return false;
  if (poll(fds, static_cast<nfds_t>(count), waitMs) <= 0) return true;
  for (int i = 0; i < count; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (fds[i].fd == caller_) {
      if (ReadInto(caller_, received_) == ReadResult::End) {
        close(caller_);
        caller_ = -1;
      }
    } else if (ReadInto(errorPipe_, errors_) == ReadResult::End) {
      close(errorPipe_);
      errorPipe_ = -1;
    }
  }
  return true;
}

bool DoorOnLink::WaitFor(std::string_view text, int boundMs) {
  const long long deadline = NowMs() + boundMs;
  for (;;) {
    const size_t found = received_.find(text, seen_);
    if (found != std::string::npos) {
      seen_ = found + text.size();
      return true;
    }
    const long long left = deadline - NowMs();
    if (left <= 0 || caller_ < 0) return false;
    if (!Pump(static_cast<int>(left > 100 ? 100 : left))) return false;
  }
}

bool DoorOnLink::Send(std::string_view keys) {
  if (caller_ < 0) return false;
  size_t done = 0;
  const long long deadline = NowMs() + kPromptBoundMs;
  while (done < keys.size() && NowMs() < deadline) {
    const ssize_t sent = send(caller_, keys.data() + done, keys.size() - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(10);  // the door may be waiting for its output to be read
    } else {
      return false;
    }
  }
  return done == keys.size();
}

void DoorOnLink::HangUp() {
  if (caller_ < 0) return;
  close(caller_);
  caller_ = -1;
}

int DoorOnLink::Finish(int boundMs) {
  if (ended_) return exitCode_;
  const long long deadline = NowMs() + boundMs;
  // The door's ends of both descriptors close when it exits.
  while ((caller_ >= 0 || errorPipe_ >= 0) && NowMs() < deadline) Pump(100);
  exitCode_ = Reap(pid_, deadline);
  ended_ = true;
  return exitCode_;
}

DoorOnTerminal::~DoorOnTerminal() {
  if (!ended_) KillIfRunning(pid_);
  if (master_ >= 0) close(master_);
}

bool DoorOnTerminal::Start(const DoorLaunch& launch) {
  std::vector<std::string> arguments = {launch.binary};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = DoorEnvironment(launch, {"TERM=xterm"});
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // forkpty makes the child a session leader with the terminal as its
  // controlling terminal and as its standard input, output and error.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    close_range(3, ~0u, 0);
    ExecDoor(launch.directory.c_str(), launch.binary.c_str(), argv.data(), envp.data());
  }
  if (pid_ < 0) return false;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool DoorOnTerminal::Pump(int waitMs) {
  if (master_ < 0) return false;
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, waitMs) <= 0) return true;
  const size_t before = output_.size();
  if (ReadInto(master_, output_) == ReadResult::End) {
    close(master_);
    master_ = -1;
  }
  screen_.Feed(std::string_view(output_).substr(before));
  return master_ >= 0;
}

bool DoorOnTerminal::WaitForScreen(std::string_view text, int boundMs) {
  const long long deadline = NowMs() + boundMs;
  for (;;) {
    if (screen_.Contains(text)) return true;
    const long long left = deadline - NowMs();
    if (left <= 0 || master_ < 0) return false;
    if (!Pump(static_cast<int>(left > 100 ? 100 : left))) return screen_.Contains(text);
  }
}

bool DoorOnTerminal::Type(std::string_view keys) { return master_ >= 0 && WriteAll(master_, keys); }

int DoorOnTerminal::Finish(int boundMs) {
  if (ended_) return exitCode_;
  const long long deadline = NowMs() + boundMs;
  while (master_ >= 0 && NowMs() < deadline) Pump(100);
  exitCode_ = Reap(pid_, deadline);
  ended_ = true;
  return exitCode_;
}

}  // namespace doortest
