// The door program over a socket pair.
#include "door_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

// Starts the door as a child process whose standard input and output are one end of a socket pair
// and whose standard error is a pipe, then plays the caller at the other end. Start comes first
// and fills in the pid and the two descriptors. The bounded waits then turn around Pump, which
// adds what has arrived to received_ and errors_, and the tests look for text there. Reap collects
// the exit status once and sets ended_, which the later signalling and reaping steps check.
extern char** environ;

namespace reliability {

namespace {

long long NowMs() {
  // The monotonic clock keeps the bounds right when the system time is changed during a wait.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000LL;
}

// Reads what is there; false at the end or on an error other than "try
// again".
bool TakeAvailable(int fd, std::string& into) {
  char chunk[65536];
  const ssize_t got = read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<size_t>(got));
    return true;
  }
  // A read that would block or was interrupted leaves the descriptor open; a read of 0 bytes or
  // another error makes Pump close it.
  return got < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace

DoorProcess::~DoorProcess() {
  // Killing before the blocking Reap keeps the destructor from waiting on a door that would not
  // end by itself, and the reaping leaves no zombie behind.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (link_ >= 0) close(link_);
  if (errorPipe_ >= 0) close(errorPipe_);
}

bool DoorProcess::Start(const TestBbs& bbs, const std::vector<std::string>& extra) {
  // Everything the child needs is made before the fork: the test program
  // may run several doors from several threads, and between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Inherited settings of these names are dropped, so the door sees just the drive, console and
    // port set below.
    if (text.starts_with("DOS_DRIVE_") || text.starts_with("DOOR_CONSOLE=") || text.starts_with("FOSSIL_COM")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("DOS_DRIVE_C=" + bbs.driveC());
  environment.push_back("DOOR_CONSOLE=none");
  environment.push_back("FOSSIL_COM1=stdio");
  environment.insert(environment.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  // The pointers lead into the strings of environment, so nothing may be added to that vector
  // after this loop.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = MORVEN_BINARY;
  std::string name = "morven";
  std::string argument = kDoorArgument;
  char* argv[] = {name.data(), argument.data(), nullptr};
  const std::string directory = bbs.doorDirectory();

  int pair[2];
  int errors[2];
  // Close-on-exec keeps doors started from other threads from inheriting these ends; a stray copy
  // of the door's end would hold the link open after this door has ended. The dup2 copies in the
  // child do not carry the flag and survive execve.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  if (pipe2(errors, O_CLOEXEC) != 0) {
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    for (int fd : {pair[0], pair[1], errors[0], errors[1]}) close(fd);
    return false;
  }
  if (child == 0) {
    // A session of its own takes the door out of the test's process group, so a Ctrl-C at the
    // terminal does not reach it.
    setsid();
    dup2(pair[1], STDIN_FILENO);
    dup2(pair[1], STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    // _exit skips the exit handlers and stdio buffers copied from the test program. Code 120 tells
    // of a failed chdir, 121 of a failed execve.
    if (chdir(directory.c_str()) != 0) _exit(120);
    // Whatever the test program set up for signals, the door starts as a
    // program started by a BBS would.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), argv, envp.data());
    _exit(121);
  }
  // The parent must give up its copies of the door's ends, or its reads would never see the end of
  // the link or the pipe.
  close(pair[1]);
  close(errors[1]);
  pid_ = child;
  driveC_ = bbs.driveC();
  link_ = pair[0];
  errorPipe_ = errors[0];
  fcntl(link_, F_SETFL, fcntl(link_, F_GETFL) | O_NONBLOCK);
  fcntl(errorPipe_, F_SETFL, fcntl(errorPipe_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool DoorProcess::Pump(int waitMs) {
  pollfd fds[2];
  int count = 0;
  int linkAt = -1;
  int errorAt = -1;
  if (link_ >= 0) {
    linkAt = count;
    fds[count++] = pollfd{link_, POLLIN, 0};
  }
  if (errorPipe_ >= 0) {
    errorAt = count;
    fds[count++] = pollfd{errorPipe_, POLLIN, 0};
  }
  if (count == 0) {
    if (waitMs > 0) usleep(static_cast<useconds_t>(waitMs) * 1000);
    return false;
  }
  // A timeout or an interrupted poll returns true, since neither shows that a descriptor has
  // ended.
  if (poll(fds, static_cast<nfds_t>(count), waitMs) <= 0) return true;
  // Any event leads to a read, a hangup included, so bytes sent just before the end are still
  // taken before the read that finds it.
  if (linkAt >= 0 && fds[linkAt].revents != 0 && !TakeAvailable(link_, received_)) {
    close(link_);
    link_ = -1;
  }
  if (errorAt >= 0 && fds[errorAt].revents != 0 && !TakeAvailable(errorPipe_, errors_)) {
    close(errorPipe_);
    errorPipe_ = -1;
  }
  return link_ >= 0 || errorPipe_ >= 0;
}

bool DoorProcess::WaitFor(std::string_view text, int boundMs, size_t from) {
  const long long deadline = NowMs() + boundMs;
  // The text is looked for before the bound and the link are checked, so text that came just
  // before the door closed the link still counts. The slices of at most 50 ms let the loop look
  // again.
  while (received_.find(text, from) == std::string::npos) {
    const long long left = deadline - NowMs();
    if (left <= 0 || link_ < 0) return false;
    Pump(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

bool DoorProcess::WaitForBytes(size_t count, int boundMs) {
  const long long deadline = NowMs() + boundMs;
  while (received_.size() < count) {
    const long long left = deadline - NowMs();
    if (left <= 0 || link_ < 0) return false;
    Pump(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

void DoorProcess::Idle(int milliseconds) {
  const long long deadline = NowMs() + milliseconds;
  for (long long left = milliseconds; left > 0; left = deadline - NowMs()) {
    if (!Pump(static_cast<int>(left < 20 ? left : 20))) usleep(static_cast<useconds_t>(left < 20 ? left : 20) * 1000);
  }
}

bool DoorProcess::WaitForStopHandlers(int boundMs) {
  const std::string statusName = "/proc/" + std::to_string(pid_) + "/status";
  // Signal n is bit n - 1 of the kernel's mask: 1, 2 and 15 give bits 0, 1 and 14, or 0x4003. The
  // SigCgt line holds the caught signals in hexadecimal, and other handlers may be set beside
  // these three.
  const unsigned long long wanted = (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
  const long long deadline = NowMs() + boundMs;
  while (NowMs() < deadline) {
    std::string status;
    if (!ReadWholeFile(statusName, status)) return false;
    const size_t at = status.find("SigCgt:");
    if (at != std::string::npos) {
      const unsigned long long caught = std::strtoull(status.c_str() + at + 7, nullptr, 16);
      if ((caught & wanted) == wanted) return true;
    }
    Pump(5);
  }
  return false;
}

void DoorProcess::Send(std::string_view keys) {
  if (link_ < 0) return;
  // Keys are few; a full link would mean the door reads nothing, and the
  // bounded waits of the test then tell.
  ssize_t sent = send(link_, keys.data(), keys.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)sent;
}

void DoorProcess::HangUp() {
  if (link_ < 0) return;
  close(link_);
  link_ = -1;
}

void DoorProcess::Signal(int number) {
  // Once reaped, the pid may belong to another process, so nothing is sent after ended_ is set.
  if (pid_ > 0 && !ended_) kill(pid_, number);
}

std::string DoorProcess::OpenFileNames() const {
  std::string names;
  const std::string folder = "/proc/" + std::to_string(pid_) + "/fd";
  DIR* descriptors = opendir(folder.c_str());
  if (descriptors == nullptr) return names;
  while (const dirent* entry = readdir(descriptors)) {
    char target[4096];
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    // The entries "." and ".." are no links, so readlink fails on them and they are passed over.
    if (length <= 0) continue;
    const std::string path(target, static_cast<size_t>(length));
    // The slash in the comparison keeps out a neighbour folder whose name merely begins like this
    // one, as /tmp/bbs2 does for /tmp/bbs.
    if (path.compare(0, driveC_.size() + 1, driveC_ + "/") != 0) continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LCK") == 0) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  closedir(descriptors);
  return names;
}

bool DoorProcess::Reap(bool block) {
  // A child can be waited for just once, so later calls answer from the kept result.
  if (ended_) return true;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (done != pid_) return false;
  ended_ = true;
  if (WIFEXITED(status)) {
    exited_ = true;
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
  }
  return true;
}

bool DoorProcess::WaitForEnd(int boundMs) {
  const long long deadline = NowMs() + boundMs;
  while (!Reap(false)) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      kill(pid_, SIGKILL);
      Reap(true);
      // The door may exit by itself between the last look and the kill. Clearing exited_ keeps
      // that from passing as a normal end, and EndText then says "ended at the bound".
      exited_ = false;
      return false;
    }
    Pump(static_cast<int>(left < 20 ? left : 20));
  }
  // What was still on its way; the door's ends of the link and the pipe are
  // closed by now, so both end at once.
  const long long drainDeadline = NowMs() + 1000;
  while (Pump(10) && NowMs() < drainDeadline) {
  }
  return true;
}

std::string DoorProcess::EndText() const {
  if (!ended_) return "still running";
  if (exited_) return "exit code " + std::to_string(exitCode_);
  if (signal_ != 0) return "killed by signal " + std::to_string(signal_);
  return "ended at the bound";
}

}  // namespace reliability
