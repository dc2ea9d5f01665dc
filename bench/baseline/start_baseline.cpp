// The baseline of the start-up figure: the least a door must do before its
// caller sees the title screen. It reads the files the door reads at start
// (the drop file, the door's settings, the BBS's RENEGADE.DAT) and copies
// TITLE.ANS to its standard output, the caller's link. Given a pause, it
// sleeps that long after the drop file, where the door's link start makes
// its pause, so that both pay the same wake-up from it.
//
//   start_baseline <drop file> <RENEGADE.DAT> [pause ms]   (in the door's directory)
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

char buffer[1 << 16];

// Reads the whole file; false when it cannot be opened.
bool ReadAll(const char* path, int to) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    if (to >= 0 && write(to, buffer, static_cast<size_t>(n)) != n) break;
  }
  close(fd);
  return n == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  if (!ReadAll(argv[1], -1)) return 1;
  if (argc == 4) {
    const long pause = std::atol(argv[3]);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += pause / 1000;
    until.tv_nsec += (pause % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
  }
  if (!ReadAll("MORVEN.DAT", -1) || !ReadAll(argv[2], -1)) return 1;
  if (!ReadAll("TITLE.ANS", 1)) return 1;
  // Like the door, it stays on the line until the caller hangs up.
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
