// A pseudo-terminal for tests of the terminal view: the view gets the
// terminal side, the test reads what was drawn from the other side (in the
// background, so that a full terminal buffer never stalls the view) and
// types keys into it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The two sides of a pseudo-terminal of a given size.
class PseudoTerminal {
 public:
  PseudoTerminal(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0) return;
    probe_ = dup(terminal_);
    reader_ = std::thread([this] { ReadLoop(); });
  }
  ~PseudoTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    CloseMaster();
    if (probe_ >= 0) close(probe_);
    if (terminal_ >= 0) close(terminal_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Opened() const { return master_ >= 0; }
  // The terminal side, for the view to take over (and close).
  int HandOver() {
    int fd = terminal_;
    terminal_ = -1;
    return fd;
  }
  // A descriptor of its own on the terminal side: modes, a link, marks.
  int Probe() const { return probe_; }
  termios Modes() const {
    termios modes{};
    tcgetattr(probe_, &modes);
    return modes;
  }

  // Everything written on the terminal side since the last call: a mark is
  // written after it and read back, so nothing still on its way is missed.
  std::string TakeOutput() {
    static const std::string kMark = "\x1b]mark\x07";
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The probe shares the view's open terminal, which the view makes
    // non-blocking: while the terminal's buffer is full (the reader not yet
    // at it on a busy machine), the mark waits for room instead of being lost.
    size_t sent = 0;
    while (sent < kMark.size() && std::chrono::steady_clock::now() < bound) {
      const ssize_t written = write(probe_, kMark.data() + sent, kMark.size() - sent);
      if (written > 0) {
        sent += static_cast<size_t>(written);
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        break;
      } else {
        pollfd room{probe_, POLLOUT, 0};
        poll(&room, 1, 20);
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.wait_until(lock, bound, [&] { return output_.find(kMark) != std::string::npos; });
    size_t mark = output_.find(kMark);
    if (mark == std::string::npos) return "<no mark: " + output_ + ">";
    std::string taken = output_.substr(0, mark);
    output_.erase(0, mark + kMark.size());
    return taken;
  }

  // The terminal's window takes a new size (the kernel tells the terminal's
  // foreground process group with SIGWINCH).
  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // Types bytes as the sysop's keyboard would.
  void Type(const std::string& keys) {
    ssize_t written = write(master_, keys.data(), keys.size());
    (void)written;
  }

  // The terminal emulator goes away.
  void CloseMaster() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  void ReadLoop() {
    char buffer[4096];
    while (!stop_) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<size_t>(got));
      seen_.notify_all();
    }
  }

  int master_ = -1;
  int terminal_ = -1;
  int probe_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable seen_;
  std::string output_;
};
