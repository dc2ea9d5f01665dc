// A fresh directory under /tmp for one test, removed with everything in it
// when the test ends, and plain POSIX access to the bytes of its files so
// that what the door's file code wrote is checked independently of it.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

// Owns one temporary directory.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/morven_common_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // The full name of a file in the directory.
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  static int RemoveEntry(const char* name, const struct stat*, int, struct FTW*) {
    remove(name);
    return 0;
  }
  std::string path_;
};

// Writes the bytes as the whole file; false when that fails.
inline bool PutBytes(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  return written == static_cast<ssize_t>(bytes.size());
}

// The whole file; "<missing>" when it cannot be opened.
inline std::string GetBytes(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string bytes;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  ::close(fd);
  return bytes;
}
