// What every fuzz target needs around the door's code: the process prepared
// once (no terminal drawing, any stop of the program turned into a crash), a
// scratch directory for the files under test with plain POSIX access to
// their bytes, a reader that hands out the input's bytes, and a check that
// names the rule an input broke.
//
// Header-only, so that the libFuzzer programs and the replay test build the
// target bodies the same way.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/stop_program.h"
#include "common/text_files.h"

// A rule the door's code must keep for every input. When it does not, the
// rule is written to standard error and the process aborts, so libFuzzer
// keeps the input as a crash and the replay test fails on it.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::BrokenRule(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] inline void BrokenRule(const char* rule, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken rule: %s\n", file, line, rule);
  std::fflush(stderr);
  std::abort();
}

// The door stops through StopProgram on a file error or a short record. A
// target feeds only inputs that must not stop it, so a stop is a fault.
inline void StopIsAFault() {
  std::fprintf(stderr, "the door stopped the program (StopProgram) on this input\n");
  std::fflush(stderr);
  std::abort();
}

// Once per process: the console headless, and the stop handler in place.
inline void PrepareProcess() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  setenv("DOOR_CONSOLE", "none", 1);
  RegisterExitHandler(StopIsAFault);
}

// Removes the files of a directory (it holds no subdirectories) and the
// directory itself.
inline void RemoveScratch(const std::string& directory) {
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      unlink((directory + "/" + entry->d_name).c_str());
    }
    closedir(dir);
  }
  rmdir(directory.c_str());
}

// Where scratch directories go: MORVEN_FUZZ_SCRATCH when set, else memory
// backed /dev/shm (the door puts lists on disk with fsync after every
// rewrite, which costs a disk a millisecond each time), else TMPDIR or /tmp.
inline std::string ScratchBase() {
  const char* chosen = std::getenv("MORVEN_FUZZ_SCRATCH");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

inline void RemoveScratchAtExit() { RemoveScratch(ScratchPath()); }

// One scratch directory per process, made on first use and removed when
// the process exits normally; the text ends with "/". It is kept to 60
// characters, so that with a file name it stays inside the 79 characters
// of a DOS name.
inline const std::string& ScratchDirectory() {
  std::string& path = ScratchPath();
  if (!path.empty()) return path;
  std::string pattern = ScratchBase() + "/morven-fuzz-XXXXXX";
  if (pattern.size() > 60 || mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "no scratch directory from %s\n", pattern.c_str());
    std::abort();
  }
  path = pattern;
  std::atexit(RemoveScratchAtExit);
  path += "/";
  return path;
}

// Writes the whole file, replacing what was there.
inline void WriteHostFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_CHECK(fd >= 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// The whole file; false when it cannot be opened.
inline bool ReadHostFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// The whole file, which has to be there.
inline std::string HostFile(const std::string& path) {
  std::string bytes;
  FUZZ_CHECK(ReadHostFile(path, bytes));
  return bytes;
}

inline bool HostFileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline void RemoveHostFile(const std::string& path) { unlink(path.c_str()); }

// Hands out the input's bytes from the front; past the end every byte is 0
// and every text empty.
class InputBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // Up to count bytes, fewer when the input ends first.
  std::string Take(size_t count) {
    const size_t n = count < Left() ? count : Left();
    std::string text(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return text;
  }
  std::string Rest() { return Take(Left()); }
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The input as the bytes of a text file. When its first byte has bit 7 set,
// a line of filler comes first that ends 1 to 16 bytes before the end of
// the door's text buffer (bits 0-3), so that the rest of the input falls on
// the edge between two buffers without an input of that size; otherwise
// the file is the input as it is.
inline std::string ShiftedToBufferEnd(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size == 0 || (data[0] & 0x80) == 0) return bytes;
  return std::string(kTextBufferSize - 1 - (data[0] & 0x0F), 'F') + bytes.substr(1);
}

}  // namespace fuzz
