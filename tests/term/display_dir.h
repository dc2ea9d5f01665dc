// A scratch directory of display files for one test, removed with its
// contents afterwards. Files are written with plain POSIX calls, so what the
// door shows is compared with bytes it did not write itself.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace term_test {

class DisplayDir {
 public:
  DisplayDir() {
    // No "." in the path: the file display cuts a name at its first ".".
    char pattern[] = "/tmp/morven_term_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~DisplayDir() {
    if (!path_.empty()) nftw(path_.c_str(), Remove, 8, FTW_DEPTH | FTW_PHYS);
  }
  DisplayDir(const DisplayDir&) = delete;
  DisplayDir& operator=(const DisplayDir&) = delete;

  bool Made() const { return !path_.empty(); }
  // The full name of an entry of the directory.
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes the bytes as the whole file; false when that fails.
  bool Put(std::string_view name, std::string_view bytes, mode_t mode = 0644) const {
    const std::string full = Path(name);
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    return written == static_cast<ssize_t>(bytes.size());
  }

  bool MakeDirectory(std::string_view name) const { return ::mkdir(Path(name).c_str(), 0755) == 0; }

 private:
  static int Remove(const char* name, const struct stat*, int, struct FTW*) {
    ::chmod(name, 0755);
    ::remove(name);
    return 0;
  }
  std::string path_;
};

// The whole file, or the empty text when it cannot be read.
inline std::string FileBytes(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return "";
  std::string bytes;
  char chunk[8192];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  ::close(fd);
  return bytes;
}

}  // namespace term_test
