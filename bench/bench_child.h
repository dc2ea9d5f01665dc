// What the benchmarks that run the door as a process of its own share: a
// temporary folder, the demo BBS for a remote caller, starting the built door
// (or a baseline program) on one end of a socket pair as a Linux BBS starts
// a native door, reading what the caller receives until a text arrives,
// walking the door to its ID prompt, and waiting for a child within a bound.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Bound of every wait on a child; only a stuck one reaches it.
constexpr int kBoundMs = 120000;

inline double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The folder of a path.
inline std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// The baseline programs built from bench/baseline/, beside the benchmarks.
inline std::string BaselineProgram(const std::string& name) {
  return Folder(MORVEN_BINARY) + "/bench/baseline/" + name;
}

// Reads a whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::string data;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);
  return data;
}

inline bool WriteFile(const std::string& path, std::string_view data) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && written;
}

// A temporary folder under TMPDIR, removed with everything in it at the end.
class WorkFolder {
 public:
  explicit WorkFolder(const char* prefix) {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~WorkFolder() {
    if (path_.empty()) return;
    if (chdir("/") != 0) std::perror("chdir /");
    nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  static int Remove(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
  std::string path_;
};

// The demo BBS for a remote caller: drive C and the door's directory in it.
struct DemoBbs {
  std::string driveC;
  std::string doorDirectory;
  std::string Door(const std::string& name) const { return doorDirectory + "/" + name; }
};

// Makes the demo BBS under <folder>/drive_c with the built make_demo_bbs
// beside the door; false when it cannot be made.
inline bool MakeDemoBbs(const std::string& folder, DemoBbs& bbs) {
  bbs.driveC = folder + "/drive_c";
  const std::string maker = Folder(MORVEN_BINARY) + "/make_demo_bbs";
  // This file is bench/bench_child.h of the repository; its demo folder is beside.
  const std::string demo = Folder(Folder(__FILE__)) + "/demo";
  const std::string command = "'" + maker + "' '" + demo + "' '" + bbs.driveC + "' remote";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return false;
  char line[4096] = "";
  const bool read = std::fgets(line, sizeof line, output) != nullptr;
  if (pclose(output) != 0 || !read) return false;
  bbs.doorDirectory = line;
  while (!bbs.doorDirectory.empty() && (bbs.doorDirectory.back() == '\n' || bbs.doorDirectory.back() == '\r')) {
    bbs.doorDirectory.pop_back();
  }
  return true;
}

// Makes the demo BBS in the work folder, or says why it cannot.
inline bool MakeDemoBbsIn(const WorkFolder& work, DemoBbs& bbs, const char* program) {
  if (work.Made() && MakeDemoBbs(work.Path(), bbs)) return true;
  std::fprintf(stderr, "%s: cannot make the demo BBS\n", program);
  return false;
}

// Starts a program with the link as its standard input and output and
// standard error on /dev/null, in the folder, with the settings a Linux BBS
// gives a native door for a remote caller (no sysop's screen, the FOSSIL
// driver on standard input and output) and the extra ones given.
inline pid_t StartOnLink(int link, const std::string& folder, const std::vector<std::string>& arguments,
                         const std::string& driveC,
                         const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
  dup2(link, 0);
  dup2(link, 1);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (!driveC.empty()) setenv("DOS_DRIVE_C", driveC.c_str(), 1);
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The built door on the demo BBS, started with the caller's DOOR.SYS.
inline pid_t StartDoor(int link, const DemoBbs& bbs,
                       const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  return StartOnLink(link, bbs.doorDirectory, {MORVEN_BINARY, "C:\\DOORS\\MORVEN"}, bbs.driveC, settings);
}

// One process and the caller's end of its link.
struct Caller {
  pid_t pid = -1;
  int fd = -1;
  std::string received;
};

// Makes a socket pair and starts the process on its other end through start.
template <typename Start>
Caller Connect(Start start) {
  Caller caller;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return caller;
  caller.pid = start(ends[1]);
  close(ends[1]);
  caller.fd = ends[0];
  return caller;
}

// Reads from fd until the text has arrived; false at the bound, at end of
// input or on an error.
inline bool ReadUntil(int fd, std::string_view text, std::string& received, int boundMs = kBoundMs) {
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(boundMs);
  while (received.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    received.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

inline bool Send(int fd, std::string_view keys) {
  return write(fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// What the door asks on its way from the title screen to the ID.
constexpr std::string_view kContinueQuestion = "Do you wish to continue the process? [Yes]: ";
constexpr std::string_view kIdPrompt = "Please enter your 7-digit Subscription ID: ";

// The last bytes of a screen file, which mark its arrival at the caller.
inline std::string ScreenTail(const std::string& path, size_t bytes = 32) {
  const std::string screen = ReadFile(path);
  return screen.size() < bytes ? std::string() : screen.substr(screen.size() - bytes);
}

// Waits for the child's end within the bound; a stuck child is killed.
// Answers its exit code, or -1 when it was killed or did not exit by
// itself. usage, when given, receives the child's resource use.
inline int WaitForChild(pid_t child, int boundMs = kBoundMs, rusage* usage = nullptr) {
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(boundMs);
  rusage ignored{};
  rusage* use = usage != nullptr ? usage : &ignored;
  int status = 0;
  for (;;) {
    const pid_t done = wait4(child, &status, WNOHANG, use);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (Clock::now() > bound) {
      kill(child, SIGKILL);
      wait4(child, &status, 0, use);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Hangs up on the process and waits for its end; answers its exit code or -1.
inline int HangUp(Caller& caller, rusage* usage = nullptr) {
  if (caller.fd >= 0) close(caller.fd);
  caller.fd = -1;
  return caller.pid > 0 ? WaitForChild(caller.pid, kBoundMs, usage) : -1;
}

// Runs a shell command line as a whole process in the folder; answers the
// wall time from fork to its end in ms, or a negative value when it failed.
inline double TimeShell(const std::string& folder, const std::string& command) {
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Milliseconds(Clock::now() - start);
}

}  // namespace bench
