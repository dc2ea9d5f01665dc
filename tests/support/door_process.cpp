// Running the door in a process of its own.
#include "tests/support/door_process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tools/bbs_tree.h"

#include "tests/support/system_log_socket.h"

// Starts a program in a child process, exchanges bytes with it through a link or a terminal, and
// collects how it ended. The link and terminal classes open their descriptors first, pass the
// child's ends to ChildProcess::Start, and then close their own copies, except for a serial
// line's. Nothing reads in the background: output reaches the buffers while a wait, Idle, Send or
// Finish calls Pump, and the waits search those buffers. Start therefore comes first, waits and
// sends follow, and Finish drains what is left before it returns the exit code.
extern char** environ;

namespace doortest {

namespace {

// Settings of the test's own environment that would change how the door
// runs; a launch names the ones it wants.
bool DoorSetting(const char* entry) {
  // The first length includes the equals sign, so it matches that one name; the other two stop
  // before the suffix, so FOSSIL_COM1 and DOS_DRIVE_C both match.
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
  // Later entries win: with the default DOOR_CONSOLE=none and a launch that sets DOOR_CONSOLE
  // again, the loop adds the default, then erases it when the launch's entry comes.
  std::vector<std::string> wanted = defaults;
  wanted.insert(wanted.end(), launch.environment.begin(), launch.environment.end());
  for (const std::string& setting : wanted) {
    // The equals sign belongs to the compared prefix, so that setting TERM does not also remove a
    // variable such as TERMINFO.
    const std::string name = SettingName(setting) + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    entries.push_back(setting);
  }
  return entries;
}

// Pointers for execve, made before the fork so that the child allocates
// nothing.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  // The pointers lead into the strings themselves, so the vector passed in must stay alive and
  // unchanged until execve has run.
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The monotonic clock keeps deadlines right when the system time is set. 12 s and 345678901 ns
// give 12345.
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
  // Only an interrupted read goes round again. One call takes at most 8192 bytes; the rest waits
  // for the next poll.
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

// Handles every signal the default way and blocks none, as in a program
// that a BBS starts.
void DefaultSignals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  // Ignored signals and the blocked mask survive an exec, so the SIGPIPE that DoorOnLink::Start
  // ignores would otherwise stay ignored in later children. The calls for SIGKILL and SIGSTOP
  // fail, which changes nothing.
  for (int number = 1; number < NSIG; ++number) sigaction(number, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child's part after the fork: only calls that are safe between fork
// and exec, since the test program may run threads.
[[noreturn]] void RunChild(const DoorDescriptors& d, const char* directory, const char* binary, char** argv,
                           char** envp) {
  if (d.terminal >= 0) {
    // Only a session leader without a controlling terminal can acquire one through TIOCSCTTY, so
    // the new session has to come first.
    setsid();
    if (ioctl(d.terminal, TIOCSCTTY, 0) != 0) _exit(125);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(d.terminal, fd);
  } else {
    // Either way the child leads a process group whose number is its own pid, which is what the
    // kills of -pid_ rely on.
    if (d.ownSession) {
      setsid();
    } else {
      setpgid(0, 0);
    }
    if (d.input >= 0) dup2(d.input, STDIN_FILENO);
    if (d.output >= 0) dup2(d.output, STDOUT_FILENO);
    if (d.error >= 0) dup2(d.error, STDERR_FILENO);
  }
  // This follows the dup2 calls, because one of them could otherwise fill the descriptor again.
  if (d.closed >= 0) close(d.closed);
  // dup2 leaves close-on-exec off on the copy, so it reaches the door.
  if (d.passed >= 0 && d.passed != 3) dup2(d.passed, 3);
  // A dup2 of 3 onto itself would leave its close-on-exec flag as it was, so the flag is cleared
  // by hand.
  if (d.passed == 3) fcntl(3, F_SETFD, 0);
  // The originals go only after their copies are in place. Without this the door could hold the
  // test's other descriptors open, and their readers would not see an end.
  close_range(d.passed >= 0 ? 4 : 3, ~0u, 0);
  if (!d.systemLog.empty() && !EnterNamespaceWithLogSocket(d.systemLog.c_str())) _exit(124);
  DefaultSignals();
  if (*directory != '\0' && chdir(directory) != 0) _exit(126);
  execve(binary, argv, envp);
  // Setup failures come back as ordinary exit codes: 124 for the log namespace, 125 for the
  // terminal, 126 for the directory and 127 for the exec. _exit skips the exit handlers and
  // buffered output copied from the test.
  _exit(127);
}

}  // namespace

// The group is killed first, then the process alone in case it leads no group, as when the child
// has not yet made its own. The waitpid removes the zombie.
ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !ended_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

// True means that the fork succeeded, not that the program runs: a binary that cannot be executed
// still gives true here and shows up as exit code 127.
bool ChildProcess::Start(const DoorLaunch& launch, const DoorDescriptors& descriptors,
                         const std::vector<std::string>& defaults) {
  // Everything the child needs is made before the fork, so that it
  // allocates nothing.
  std::vector<std::string> arguments = {launch.binary};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = DoorEnvironment(launch, defaults);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  const pid_t pid = fork();
  if (pid == 0) RunChild(descriptors, launch.directory.c_str(), launch.binary.c_str(), argv.data(), envp.data());
  if (pid < 0) return false;
  Adopt(pid);
  return true;
}

void ChildProcess::Adopt(pid_t pid) {
  pid_ = pid;
  ended_ = false;
  exitCode_ = kKilledAtBound;
  signal_ = 0;
}

// Once the end is collected, the answer comes from ended_ without another waitpid, since the
// system may give the pid to a new process.
bool ChildProcess::Reap() {
  if (ended_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // 0 means still running and -1 an error; both leave the state as it was, so a later call can try
  // again.
  if (done != pid_) return false;
  ended_ = true;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else {
    exitCode_ = kEndedBySignal;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return true;
}

// Reap is tried before the deadline is checked, so even a bound of 0 collects a process that has
// already ended. One that is still running is then killed at once.
int ChildProcess::Finish(int boundMs) {
  if (pid_ <= 0) return kKilledAtBound;
  const long long deadline = NowMs() + boundMs;
  while (!Reap()) {
    if (NowMs() >= deadline) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      ended_ = true;
      // The status from waitpid is left unused, so a process killed here reports the bound and not
      // signal 9.
      exitCode_ = kKilledAtBound;
      signal_ = 0;
      break;
    }
    usleep(10000);
  }
  return exitCode_;
}

std::string ChildProcess::EndText() const {
  if (!ended_) return "still running";
  // Both special codes are negative, so 0 and above is a real exit code. A kill at the bound has
  // signal_ 0 and falls through to the last line.
  if (exitCode_ >= 0) return "exit code " + std::to_string(exitCode_);
  if (signal_ != 0) return "killed by signal " + std::to_string(signal_);
  return "ended at the bound";
}

void ChildProcess::Signal(int number) const {
  // After the end has been collected the number may belong to another process, hence the check of
  // ended_.
  if (pid_ > 0 && !ended_) kill(pid_, number);
}

// Members are destroyed after this body, so the link closes first and process_ then kills a door
// that is still running.
DoorOnLink::~DoorOnLink() {
  for (int fd : {caller_, errorPipe_, line_}) {
    if (fd >= 0) close(fd);
  }
}

bool DoorOnLink::Start(const DoorLaunch& launch) {
  DoorLaunch started = launch;
  int link[2];
  if (serial_) {
    char name[128] = {};
    if (openpty(&link[0], &link[1], name, nullptr, nullptr) != 0) return false;
    fcntl(link[0], F_SETFD, FD_CLOEXEC);
    fcntl(link[1], F_SETFD, FD_CLOEXEC);
    // Added last, so it replaces a FOSSIL_COM1 that the launch itself names.
    started.environment.push_back(std::string("FOSSIL_COM1=serial:") + name);
  } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
    return false;
  }
  const int null = serial_ ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  int errors[2];
  if ((serial_ && null < 0) || pipe2(errors, O_CLOEXEC) != 0) {
    for (int fd : {link[0], link[1], null}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  DoorDescriptors descriptors;
  descriptors.input = serial_ ? null : link[1];
  descriptors.output = serial_ ? null : link[1];
  descriptors.error = errors[1];
  descriptors.closed = closed_;
  descriptors.systemLog = systemLog_;
  const bool running = process_.Start(started, descriptors, {"DOOR_CONSOLE=none"});
  if (null >= 0) close(null);
  // While the test held this write end, the error pipe would not report its end after the door had
  // gone.
  close(errors[1]);
  if (serial_) {
    // Holding the door's side open keeps the master from reading as ended when the door closes the
    // line. Finish therefore has to watch the process, not the link.
    line_ = link[1];
  } else {
    close(link[1]);
  }
  // Both descriptors are stored before the result is checked, so the destructor closes them after
  // a failed start too.
  caller_ = link[0];
  errorPipe_ = errors[0];
  if (!running) return false;
  fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
  fcntl(errorPipe_, F_SETFL, fcntl(errorPipe_, F_GETFL) | O_NONBLOCK);
  // A hung-up caller's sends must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// True covers a timeout and an interrupted poll as well, so callers keep their own deadlines. The
// round that closes the last descriptor still answers true; the next one answers false.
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
      // A hang-up can be reported while bytes are still queued. ReadInto hands those over first,
      // and End comes on a later round.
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

// The search starts at seen_, so the same text can be awaited twice. With "Name? Name?" received,
// the first wait for "Name?" moves seen_ to 5, and the second finds it at 6 and moves seen_ to 11.
bool DoorOnLink::WaitFor(std::string_view text, int boundMs) {
  const long long deadline = NowMs() + boundMs;
  for (;;) {
    const size_t found = received_.find(text, seen_);
    if (found != std::string::npos) {
      seen_ = found + text.size();
      return true;
    }
    const long long left = deadline - NowMs();
    // Checked after the search, so text that arrived just before the link closed is still found.
    if (left <= 0 || caller_ < 0) return false;
    if (!Pump(static_cast<int>(left > 100 ? 100 : left))) return false;
  }
}

bool DoorOnLink::WaitForAfter(std::string_view text, size_t from, int boundMs) {
  const long long deadline = NowMs() + boundMs;
  while (received_.find(text, from) == std::string::npos) {
    const long long left = deadline - NowMs();
    if (left <= 0 || caller_ < 0) return false;
    if (!Pump(static_cast<int>(left > 50 ? 50 : left))) return false;
  }
  return true;
}

bool DoorOnLink::WaitForBytes(size_t count, int boundMs) {
  const long long deadline = NowMs() + boundMs;
  while (received_.size() < count) {
    const long long left = deadline - NowMs();
    if (left <= 0 || caller_ < 0) return false;
    if (!Pump(static_cast<int>(left > 50 ? 50 : left))) return false;
  }
  return true;
}

void DoorOnLink::Idle(int milliseconds) {
  const long long deadline = NowMs() + milliseconds;
  for (long long left = milliseconds; left > 0; left = deadline - NowMs()) {
    const int slice = static_cast<int>(left < 20 ? left : 20);
    // With both descriptors closed, Pump returns at once; the sleep makes the time pass anyway and
    // avoids a busy loop.
    if (!Pump(slice)) usleep(static_cast<useconds_t>(slice) * 1000);
  }
}

bool DoorOnLink::WaitForStopHandlers(int boundMs) {
  const std::string statusName = "/proc/" + std::to_string(Pid()) + "/status";
  // The kernel shows signal n as bit n - 1. SIGHUP 1, SIGINT 2 and SIGTERM 15 give 0x1, 0x2 and
  // 0x4000, together 0x4003.
  const unsigned long long wanted = (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
  const long long deadline = NowMs() + boundMs;
  while (NowMs() < deadline) {
    std::string status;
    if (!bbs_tree::ReadWholeFile(statusName, status)) return false;
    const size_t at = status.find("SigCgt:");
    if (at != std::string::npos) {
      const unsigned long long caught = std::strtoull(status.c_str() + at + 7, nullptr, 16);
      if ((caught & wanted) == wanted) return true;
    }
    if (!Pump(5)) usleep(5000);
  }
  return false;
}

bool DoorOnLink::Send(std::string_view keys) {
  if (caller_ < 0) return false;
  size_t done = 0;
  const long long deadline = NowMs() + kPromptBoundMs;
  while (done < keys.size() && NowMs() < deadline) {
    // A write, not a send: the caller's end may be a terminal's.
    const ssize_t sent = write(caller_, keys.data() + done, keys.size() - done);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Should this round find the link ended, caller_ becomes -1, the next write fails and Send
      // returns false.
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

std::string DoorOnLink::OpenFileNames(const std::string& folder) const {
  std::string names;
  const std::string descriptors = "/proc/" + std::to_string(Pid()) + "/fd";
  DIR* listing = opendir(descriptors.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    char target[4096];
    const std::string link = descriptors + "/" + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    // The entries "." and ".." are not links, so readlink fails on them and they are skipped here.
    if (length <= 0) continue;
    const std::string path(target, static_cast<size_t>(length));
    // The added slash keeps a folder /a/b from matching a file below /a/bc.
    if (path.compare(0, folder.size() + 1, folder + "/") != 0) continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LCK") == 0) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  closedir(listing);
  return names;
}

int DoorOnLink::Finish(int boundMs) {
  if (process_.Ended()) return process_.Finish(0);
  const long long deadline = NowMs() + boundMs;
  // Read while waiting for the end, so that the door never stalls on a
  // full link; a serial line does not end with the door.
  while (!process_.Reap() && NowMs() < deadline) {
    if (!Pump(20)) usleep(20000);
  }
  // What was still on its way.
  const long long drainDeadline = NowMs() + 1000;
  // Draining stops at the first round that brings no new bytes. The one-second cap covers a
  // descendant of the door that goes on writing.
  for (size_t before = 0; NowMs() < drainDeadline;) {
    before = received_.size() + errors_.size();
    if (!Pump(10) || received_.size() + errors_.size() == before) break;
  }
  const long long left = deadline - NowMs();
  return process_.Finish(static_cast<int>(left > 0 ? left : 0));
}

DoorOnTerminal::~DoorOnTerminal() {
  if (master_ >= 0) close(master_);
}

bool DoorOnTerminal::Start(const DoorLaunch& launch) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  if (openpty(&master_, &terminal, nullptr, nullptr, &size) != 0) return false;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  DoorDescriptors descriptors;
  descriptors.terminal = terminal;
  // TERM is a default here: it replaces the test's own value, and a TERM in the launch replaces it
  // in turn.
  const bool started = process_.Start(launch, descriptors, {"TERM=xterm"});
  // The door holds the terminal side now; the test keeps only the master.
  close(terminal);
  if (!started) return false;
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
  // Only the new bytes are fed, since the screen keeps its state between calls; after an end the
  // slice is empty.
  screen_.Feed(std::string_view(output_).substr(before));
  return master_ >= 0;
}

bool DoorOnTerminal::WaitForScreen(std::string_view text, int boundMs) {
  const long long deadline = NowMs() + boundMs;
  for (;;) {
    if (screen_.Contains(text)) return true;
    const long long left = deadline - NowMs();
    if (left <= 0 || master_ < 0) return false;
    // The round that ended the terminal may also have been preceded by the awaited text, so the
    // screen is searched once more.
    if (!Pump(static_cast<int>(left > 100 ? 100 : left))) return screen_.Contains(text);
  }
}

bool DoorOnTerminal::Type(std::string_view keys) { return master_ >= 0 && WriteAll(master_, keys); }

// The terminal reads as ended once its last user has closed it, so reading to that point collects
// the output, and the time left goes to waiting for the exit.
int DoorOnTerminal::Finish(int boundMs) {
  if (process_.Ended()) return process_.Finish(0);
  const long long deadline = NowMs() + boundMs;
  while (master_ >= 0 && NowMs() < deadline) Pump(100);
  const long long left = deadline - NowMs();
  return process_.Finish(static_cast<int>(left > 0 ? left : 0));
}

// A write may take only part of the bytes, so the loop goes on from done; an empty text succeeds
// without a write.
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

}  // namespace doortest
