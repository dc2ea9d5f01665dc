// The display of a large ANSI file to a remote caller, against `cat` of the
// same file into the same kind of socket, at 1 MB and 10 MB.
//
// Method. The door is the built binary, started as a Linux BBS starts a
// native door: a demo BBS made by make_demo_bbs with the remote caller's
// DOOR.SYS, current directory the door's, the caller on a socket pair as
// standard input and output, no sysop's screen (DOOR_CONSOLE=none). Its
// title screen, TITLE.ANS, is replaced by the generated ANSI file, so the
// door interprets every code of it on its local screen and hands every byte
// to its FOSSIL driver. `cat` of the same file runs with its standard output
// on a socket pair of its own. Both sides are timed the same way, by the
// same reader: from the moment the file's first byte reaches the caller to
// the moment its last byte does. So neither side pays for start-up (the
// door's includes the link's designed one-second pause) and both pay for
// the same socket and the same reads. The bytes the caller received are
// compared with the file after each run, outside the time.
//
// Every figure is the min and the median over several runs of a fresh
// process. A last pair of figures shows the same file to a local caller in
// this process (the door's display code with the local screen alone, no
// driver): the share of the local screen in the remote figure.
//
// Goal: the door within 2 times `cat` at both sizes, first byte to last.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_child.h"
#include "door/door_session.h"
#include "door/link.h"
#include "platform/console.h"
#include "term/display_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
// Bound of every wait on a child; only a stuck one reaches it.
constexpr int kBoundMs = 60000;
// Bytes at the file's start that find it in what the door sends.
constexpr size_t kMarkLength = 64;

std::string workDirectory;
std::string driveC;
std::string doorDirectory;

// An ANSI screen's worth of lines, repeated to the size: colour changes,
// cursor moves, clears, code page 437 box and shade characters, CR LF line
// ends. The first line is marked so that the caller can find its start.
std::string AnsiFile(size_t size) {
  std::string file = "\x1b[0m\x1b[2J\x1b[HMORVEN DISPLAY BENCHMARK START MARK 0123456789 ABCDEFGHIJKLMNOP\r\n";
  for (int line = 0; file.size() < size; ++line) {
    std::string text = "\x1b[" + std::to_string(line % 2) + ";3" + std::to_string(line % 8) + ";4" +
                       std::to_string((line / 8) % 8) + "m";
    if (line % 25 == 0) text += "\x1b[2J\x1b[H";
    text += "\xBA ";
    for (int i = 0; i < 12; ++i) {
      text += "\x1b[1;3" + std::to_string((line + i) % 8) + "m";
      text += static_cast<char>(0xB0 + i % 3);
      text += "Subscription ";
    }
    text += "\x1b[K\x1b[" + std::to_string(line % 24 + 1) + ";70H\xBA\r\n";
    file += text;
  }
  file.resize(size - 2);
  file += "\r\n";
  return file;
}

bool WriteFile(const std::string& name, const std::string& bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

// Makes the demo BBS for a remote caller; the door's directory is what
// make_demo_bbs prints.
bool MakeDemoBbs() {
  driveC = workDirectory + "/drive_c";
  return bench::MakeDemoBbs(driveC, doorDirectory);
}

// What one reader saw: the file's bytes, and when the first and the last
// of them arrived.
struct Reception {
  std::string bytes;
  Clock::time_point first;
  Clock::time_point last;
  bool complete = false;
};

// Reads fd until the whole file has come after its first bytes (found by
// the mark); anything before the mark is dropped. Both sides are read by
// this one function.
Reception Receive(int fd, const std::string& file) {
  Reception r;
  const std::string_view mark(file.data(), kMarkLength);
  std::string before;
  bool started = false;
  std::vector<char> buffer(1 << 17);
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(kBoundMs);
  r.bytes.reserve(file.size());
  while (r.bytes.size() < file.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound - Clock::now()).count();
    if (left <= 0) return r;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) return r;
    const Clock::time_point now = Clock::now();
    if (!started) {
      before.append(buffer.data(), static_cast<size_t>(n));
      const size_t at = before.find(mark);
      if (at == std::string::npos) continue;
      started = true;
      r.first = now;
      r.bytes.assign(before, at);
    } else {
      r.bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    if (r.bytes.size() >= file.size()) r.last = now;
  }
  r.bytes.resize(file.size());
  r.complete = r.bytes == file;
  return r;
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(benchmark::State& state, const std::vector<double>& times, size_t size) {
  if (times.empty()) return;
  state.counters["min_ms"] = *std::min_element(times.begin(), times.end());
  state.counters["median_ms"] = Median(times);
  state.counters["runs"] = static_cast<double>(times.size());
  state.counters["megabytes"] = static_cast<double>(size >> 20);
}

// The file as the door's title screen, and in memory for the reader.
std::string Prepare(size_t size) {
  std::string file = AnsiFile(size);
  if (!WriteFile(doorDirectory + "/TITLE.ANS", file)) file.clear();
  return file;
}

pid_t StartDoor(int link) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(doorDirectory.c_str()) != 0) _exit(126);
  dup2(link, 0);
  dup2(link, 1);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  for (int fd = 3; fd < 256; ++fd) close(fd);
  setenv("DOS_DRIVE_C", driveC.c_str(), 1);
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  execl(MORVEN_BINARY, MORVEN_BINARY, "C:\\DOORS\\MORVEN", static_cast<char*>(nullptr));
  _exit(127);
}

pid_t StartCat(int link, const std::string& name) {
  const pid_t child = fork();
  if (child != 0) return child;
  dup2(link, 1);
  for (int fd = 3; fd < 256; ++fd) close(fd);
  execlp("cat", "cat", name.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// One side, remote: the door or cat, each run a fresh process on a fresh
// socket pair, timed first byte to last byte at the caller.
void BM_Remote(benchmark::State& state, bool door) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string file = Prepare(size);
  if (file.empty()) {
    state.SkipWithError("cannot write the file");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
      state.SkipWithError("socketpair failed");
      break;
    }
    const pid_t child = door ? StartDoor(ends[1]) : StartCat(ends[1], doorDirectory + "/TITLE.ANS");
    close(ends[1]);
    const Reception r = child > 0 ? Receive(ends[0], file) : Reception{};
    close(ends[0]);  // the door's caller hangs up at the prompt after the title
    const int code = child > 0 ? bench::WaitForChild(child, kBoundMs) : -1;
    if (!r.complete || code < 0 || (!door && code != 0)) {
      state.SkipWithError("the caller did not get the whole file");
      break;
    }
    const double ms = Milliseconds(r.last - r.first);
    state.SetIterationTime(ms / 1000.0);
    times.push_back(ms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  Report(state, times, size);
}

void BM_DoorToCaller(benchmark::State& state) { BM_Remote(state, true); }
void BM_CatToSocket(benchmark::State& state) { BM_Remote(state, false); }

// The same display for a local caller, in this process: the local screen
// alone, no driver.
void BM_LocalCaller(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  if (Prepare(size).empty()) {
    state.SkipWithError("cannot write the file");
    return;
  }
  InitDoorSession();
  StartLink(1, 0, "SYSOP", "SYSOP", 3600, EmulationMode::Ansi, 0);
  platform::StartScreenView();
  const std::string name = doorDirectory + "/TITLE";
  std::vector<double> times;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    DisplayFile(name);
    const double ms = Milliseconds(Clock::now() - start);
    if (doorSession.status != SessionStatus::Ok) {
      state.SkipWithError("the file was not shown");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
    times.push_back(ms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  Report(state, times, size);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

int main(int argc, char** argv) {
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/morven-display-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("display_file: mkdtemp");
    return 1;
  }
  workDirectory = pattern;
  if (!MakeDemoBbs()) {
    std::fprintf(stderr, "display_file: cannot make the demo BBS in %s\n", workDirectory.c_str());
    nftw(workDirectory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 1;
  }
  // Side by side, size by size: cat, then the door.
  for (const int megabytes : {1, 10}) {
    const std::pair<const char*, void (*)(benchmark::State&)> sides[] = {{"cat_to_socket", BM_CatToSocket},
                                                                          {"door_to_caller", BM_DoorToCaller}};
    for (const auto& [name, body] : sides) {
      benchmark::RegisterBenchmark(name, body)
          ->Arg(megabytes)
          ->Iterations(kRuns)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("local_caller", BM_LocalCaller)
      ->Arg(1)
      ->Arg(10)
      ->Iterations(kRuns)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  nftw(workDirectory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
