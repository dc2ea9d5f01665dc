// The display of a 1 MB ANSI file to a caller, against `cat` of the same
// file, both into a socket pair in the same run.
//
// The door side runs in this process as the door runs under a BBS without
// a terminal: the headless console, the Linux FOSSIL driver on COM1 with the
// stdio transport over one end of a socket pair, a link started for an ANSI
// caller. DisplayFile reads the file, interprets it on the local screen and
// hands every byte to the driver; the time runs until a reader thread on the
// other end has received the last byte. The `cat` side starts `cat` with its
// standard output on a fresh socket pair and times it until its reader has
// seen the end of the data. The goal is the display within 3 times the time
// of `cat`. A third run shows the file to a local caller, to tell the local
// screen's share of the time from the caller's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "door/door_session.h"
#include "door/fossil_calls.h"
#include "door/link.h"
#include "platform/console.h"
#include "platform/fossil_transport.h"
#include "platform/fossil_transport_stdio.h"
#include "term/display_file.h"

namespace {

constexpr size_t kFileSize = 1 << 20;

std::string g_directory;
std::string g_fileName;  // without extension, as the door is given it
double g_bestDisplay = 0;
double g_bestCat = 0;

// An ANSI screen's worth of lines, repeated to the size: colour changes,
// cursor moves, code page 437 box and shade characters, CR LF line ends.
std::string AnsiFile() {
  std::string file;
  for (int line = 0; file.size() < kFileSize; ++line) {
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
  file.resize(kFileSize - 2);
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

// Reads from fd until `want` bytes came or the writer closed; returns the
// count.
size_t Drain(int fd, size_t want) {
  static char buffer[1 << 16];
  size_t got = 0;
  while (got < want) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void RecordBest(double& best, double seconds) {
  if (best == 0 || seconds < best) best = seconds;
}

void BM_DisplayFileToCaller(benchmark::State& state) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const int door = ends[0];
  const int caller = ends[1];
  InitDoorSession();
  platform::UseFossilTransport(0, std::make_unique<platform::StdioTransport>(door, door));
  StartLink(1, 115200, "A CALLER", "A CALLER", 3600, EmulationMode::Ansi, 0);
  if (doorSession.status != SessionStatus::Ok) {
    state.SkipWithError("the FOSSIL driver did not answer");
    return;
  }
  platform::StartScreenView();
  for (auto _ : state) {
    size_t received = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] { received = Drain(caller, kFileSize); });
    DisplayFile(g_fileName);
    FossilFlushOutput(0);
    reader.join();
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    if (doorSession.status != SessionStatus::Ok || received != kFileSize) {
      state.SkipWithError("the caller did not get the whole file");
      break;
    }
    RecordBest(g_bestDisplay, seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  FossilDeinitialize(0);
  platform::CloseFossilPorts();
  close(door);
  close(caller);
}

// The same display for a local caller: the local screen alone, no driver.
// The difference to the display above is the cost of the caller's side.
void BM_DisplayFileLocalCaller(benchmark::State& state) {
  InitDoorSession();
  StartLink(1, 0, "SYSOP", "SYSOP", 3600, EmulationMode::Ansi, 0);
  platform::StartScreenView();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DisplayFile(g_fileName);
    state.SetIterationTime(Seconds(start));
    if (doorSession.status != SessionStatus::Ok) {
      state.SkipWithError("the file was not shown");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_CatToSocket(benchmark::State& state) {
  const std::string name = g_fileName + ".ANS";
  for (auto _ : state) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
      state.SkipWithError("socketpair failed");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      dup2(ends[1], 1);
      close(ends[0]);
      close(ends[1]);
      execlp("cat", "cat", name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    size_t received = 0;
    std::thread reader([&] { received = Drain(ends[0], kFileSize + 1); });
    reader.join();
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = Seconds(start);
    close(ends[0]);
    state.SetIterationTime(seconds);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received != kFileSize) {
      state.SkipWithError("cat did not deliver the whole file");
      break;
    }
    RecordBest(g_bestCat, seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_DisplayFileToCaller)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DisplayFileLocalCaller)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CatToSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  char pattern[] = "/tmp/morven_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_directory = pattern;
  g_fileName = g_directory + "/BIG";
  if (!WriteFile(g_fileName + ".ANS", AnsiFile())) return 1;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (g_bestDisplay > 0 && g_bestCat > 0) {
    std::printf("1 MB ANSI file to a socket pair, best runs: display %.1f ms, cat %.1f ms, %.2f times cat"
                " (goal within 3)\n",
                g_bestDisplay * 1e3, g_bestCat * 1e3, g_bestDisplay / g_bestCat);
  }
  unlink((g_fileName + ".ANS").c_str());
  rmdir(g_directory.c_str());
  return 0;
}
