// Preloaded into the door program by the crash tests (LD_PRELOAD). It sees
// every libc call by which the door changes a file and counts those that
// touch a regular file under a given folder: each write, pwrite, writev,
// creating or emptying open, rename, link, unlink, truncate, fsync and
// fdatasync (directory syncs included). At the call of a given number it
// kills the process with SIGKILL before the call is made, as a kill -9 or a
// crash would meet it there.
//
// It can also keep what durable storage would hold: at each fsync of a
// regular file a copy of the file's bytes, and at each fsync of a directory
// the list of its entries with the file each names. The crash tests build a
// power cut's picture of the disk from these.
//
// Settings, from the environment:
//   MORVEN_CRASH_ROOT       only files whose path starts with this count
//   MORVEN_CRASH_KILL_AT    the call to die at (1 the first); none when unset or 0
//   MORVEN_CRASH_CALLS      a file to which each counted call is written as a line:
//                           "<number> <call> <path>[ <second path>]"
//   MORVEN_CRASH_SNAPSHOTS  a folder for the copies; its file "index" lists them:
//                           "F <number> <inode> <birth s> <birth ns> <path>" with the
//                           bytes in "<number>.data", and "D <number> <path>" followed by
//                           one "E <name> <inode> <birth s> <birth ns>" per entry
//
// Only libc is used here, and only through the real functions, so that the
// shim's own files are never counted. What it cannot see: writes made by
// libc itself on a program's behalf (stdio's buffers, syslog), and raw
// system calls; the door writes its files with the calls above, as strace
// shows. A kill falls between two calls, never inside one: a single write
// is never torn here.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The real functions, looked up once on first use.
template <typename Function>
Function Real(Function& cache, const char* name) {
  if (cache == nullptr) cache = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  return cache;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);

OpenFn realOpen = nullptr;
WriteFn realWrite = nullptr;

int RawOpen(const char* path, int flags, mode_t mode = 0) {
  return Real(realOpen, "open")(path, flags | O_CLOEXEC, mode);
}

void RawWriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t put = Real(realWrite, "write")(fd, bytes, count);
    if (put <= 0) return;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
}

void RawWriteText(int fd, const char* text) { RawWriteAll(fd, text, strlen(text)); }

struct Settings {
  bool read = false;
  char root[4096] = {};
  size_t rootLength = 0;
  long killAt = 0;
  int callsFd = -1;
  char snapshots[4096] = {};
  int indexFd = -1;
};

Settings settings;
long counted = 0;

Settings& Get() {
  if (settings.read) return settings;
  settings.read = true;
  if (const char* root = getenv("MORVEN_CRASH_ROOT")) {
    snprintf(settings.root, sizeof settings.root, "%s", root);
    settings.rootLength = strlen(settings.root);
  }
  if (const char* at = getenv("MORVEN_CRASH_KILL_AT")) settings.killAt = strtol(at, nullptr, 10);
  if (const char* calls = getenv("MORVEN_CRASH_CALLS")) {
    settings.callsFd = RawOpen(calls, O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  if (const char* folder = getenv("MORVEN_CRASH_SNAPSHOTS")) {
    snprintf(settings.snapshots, sizeof settings.snapshots, "%s", folder);
    char index[4200];
    snprintf(index, sizeof index, "%s/index", folder);
    settings.indexFd = RawOpen(index, O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  return settings;
}

bool UnderRoot(const char* path) {
  const Settings& s = Get();
  if (s.rootLength == 0) return false;
  return strncmp(path, s.root, s.rootLength) == 0 && (path[s.rootLength] == '/' || path[s.rootLength] == '\0');
}

// The absolute form of a path given to a call: relative paths are taken
// from the current directory (every call here that takes a folder
// descriptor is given AT_FDCWD by the door, or a descriptor whose path
// /proc tells).
void AbsolutePath(int dirfd, const char* path, char* out, size_t size) {
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char base[4096] = {};
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == nullptr) base[0] = '\0';
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t length = readlink(link, base, sizeof base - 1);
    base[length > 0 ? length : 0] = '\0';
  }
  snprintf(out, size, "%s/%s", base, path);
}

bool DescriptorPath(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, out, size - 1);
  if (length <= 0) return false;
  out[length] = '\0';
  return true;
}

// A descriptor of a regular file, or of a directory when `directories`,
// under the root.
bool CountsDescriptor(int fd, bool directories, char* path, size_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !(directories && S_ISDIR(st.st_mode))) return false;
  return DescriptorPath(fd, path, size) && UnderRoot(path);
}

// A path that names a regular file under the root, or nothing yet (a file
// about to be made); not a device, a folder or a link to one.
bool CountsPath(const char* absolute) {
  if (!UnderRoot(absolute)) return false;
  struct stat st;
  if (stat(absolute, &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

// One counted call: written to the calls file, and the end of the process
// when its number has come.
void Count(const char* call, const char* path, const char* second = nullptr) {
  Settings& s = Get();
  const long number = ++counted;
  if (s.callsFd >= 0) {
    char line[9000];
    snprintf(line, sizeof line, "%ld %s %s%s%s\n", number, call, path, second ? " " : "", second ? second : "");
    RawWriteText(s.callsFd, line);
  }
  if (s.killAt > 0 && number == s.killAt) raise(SIGKILL);
}

void BirthOf(const char* path, bool follow, unsigned long long& inode, long long& seconds, unsigned& nanoseconds) {
  struct statx sx {};
  inode = 0;
  seconds = 0;
  nanoseconds = 0;
  if (statx(AT_FDCWD, path, follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return;
  inode = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME) {
    seconds = sx.stx_btime.tv_sec;
    nanoseconds = sx.stx_btime.tv_nsec;
  }
}

// The copies kept at an fsync: the file's bytes, or the folder's entries.
void KeepSnapshot(int fd, const char* path) {
  Settings& s = Get();
  if (s.indexFd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  char line[9000];
  unsigned long long inode;
  long long seconds;
  unsigned nanoseconds;
  if (S_ISREG(st.st_mode)) {
    char data[4200];
    snprintf(data, sizeof data, "%s/%ld.data", s.snapshots, counted);
    const int out = RawOpen(data, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int in = RawOpen(link, O_RDONLY);
    if (out >= 0 && in >= 0) {
      char chunk[65536];
      off_t at = 0;
      ssize_t got;
      while ((got = pread(in, chunk, sizeof chunk, at)) > 0) {
        RawWriteAll(out, chunk, static_cast<size_t>(got));
        at += got;
      }
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    BirthOf(link, true, inode, seconds, nanoseconds);
    snprintf(line, sizeof line, "F %ld %llu %lld %u %s\n", counted, inode, seconds, nanoseconds, path);
    RawWriteText(s.indexFd, line);
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  DIR* folder = opendir(path);
  if (folder == nullptr) return;
  snprintf(line, sizeof line, "D %ld %s\n", counted, path);
  RawWriteText(s.indexFd, line);
  while (const dirent* entry = readdir(folder)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    char entryPath[8500];
    snprintf(entryPath, sizeof entryPath, "%s/%s", path, entry->d_name);
    struct stat es;
    if (lstat(entryPath, &es) != 0 || !S_ISREG(es.st_mode)) continue;
    BirthOf(entryPath, false, inode, seconds, nanoseconds);
    snprintf(line, sizeof line, "E %s %llu %lld %u\n", entry->d_name, inode, seconds, nanoseconds);
    RawWriteText(s.indexFd, line);
  }
  closedir(folder);
}

bool Creating(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; }

void CountOpen(int dirfd, const char* path, int flags) {
  if (path == nullptr || !Creating(flags)) return;
  char absolute[8500];
  AbsolutePath(dirfd, path, absolute, sizeof absolute);
  if (CountsPath(absolute)) Count((flags & O_CREAT) ? "create" : "truncate-open", absolute);
}

void CountDescriptor(int fd, const char* call) {
  char path[4096];
  if (CountsDescriptor(fd, false, path, sizeof path)) Count(call, path);
}

void CountPath(int dirfd, const char* path, const char* call) {
  if (path == nullptr) return;
  char absolute[8500];
  AbsolutePath(dirfd, path, absolute, sizeof absolute);
  if (CountsPath(absolute)) Count(call, absolute);
}

void CountTwoPaths(int fromDir, const char* from, int toDir, const char* to, const char* call) {
  if (from == nullptr || to == nullptr) return;
  char a[8500];
  char b[8500];
  AbsolutePath(fromDir, from, a, sizeof a);
  AbsolutePath(toDir, to, b, sizeof b);
  if (UnderRoot(a) || UnderRoot(b)) Count(call, a, b);
}

void CountSync(int fd, const char* call) {
  char path[4096];
  if (!CountsDescriptor(fd, true, path, sizeof path)) return;
  Count(call, path);
  KeepSnapshot(fd, path);
}

mode_t ModeOf(int flags, va_list& rest) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  CountOpen(AT_FDCWD, path, flags);
  return Real(realOpen, "open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  CountOpen(AT_FDCWD, path, flags);
  static OpenFn real = nullptr;
  return Real(real, "open64")(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  CountOpen(dirfd, path, flags);
  static OpenAtFn real = nullptr;
  return Real(real, "openat")(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  CountOpen(dirfd, path, flags);
  static OpenAtFn real = nullptr;
  return Real(real, "openat64")(dirfd, path, flags, mode);
}

// The checked forms that _FORTIFY_SOURCE builds call when the flags are
// not known at compile time; they never create.
int __open_2(const char* path, int flags) {
  CountOpen(AT_FDCWD, path, flags);
  static int (*real)(const char*, int) = nullptr;
  return Real(real, "__open_2")(path, flags);
}

int __open64_2(const char* path, int flags) {
  CountOpen(AT_FDCWD, path, flags);
  static int (*real)(const char*, int) = nullptr;
  return Real(real, "__open64_2")(path, flags);
}

int creat(const char* path, mode_t mode) {
  CountOpen(AT_FDCWD, path, O_CREAT | O_TRUNC);
  static int (*real)(const char*, mode_t) = nullptr;
  return Real(real, "creat")(path, mode);
}

int creat64(const char* path, mode_t mode) {
  CountOpen(AT_FDCWD, path, O_CREAT | O_TRUNC);
  static int (*real)(const char*, mode_t) = nullptr;
  return Real(real, "creat64")(path, mode);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  CountDescriptor(fd, "write");
  return Real(realWrite, "write")(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
  CountDescriptor(fd, "pwrite");
  static ssize_t (*real)(int, const void*, size_t, off_t) = nullptr;
  return Real(real, "pwrite")(fd, bytes, count, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t at) {
  CountDescriptor(fd, "pwrite");
  static ssize_t (*real)(int, const void*, size_t, off64_t) = nullptr;
  return Real(real, "pwrite64")(fd, bytes, count, at);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  CountDescriptor(fd, "writev");
  static ssize_t (*real)(int, const struct iovec*, int) = nullptr;
  return Real(real, "writev")(fd, pieces, count);
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t at) {
  CountDescriptor(fd, "pwritev");
  static ssize_t (*real)(int, const struct iovec*, int, off_t) = nullptr;
  return Real(real, "pwritev")(fd, pieces, count, at);
}

ssize_t pwritev2(int fd, const struct iovec* pieces, int count, off_t at, int flags) {
  CountDescriptor(fd, "pwritev");
  static ssize_t (*real)(int, const struct iovec*, int, off_t, int) = nullptr;
  return Real(real, "pwritev2")(fd, pieces, count, at, flags);
}

int fallocate(int fd, int mode, off_t at, off_t length) {
  CountDescriptor(fd, "fallocate");
  static int (*real)(int, int, off_t, off_t) = nullptr;
  return Real(real, "fallocate")(fd, mode, at, length);
}

int posix_fallocate(int fd, off_t at, off_t length) {
  CountDescriptor(fd, "fallocate");
  static int (*real)(int, off_t, off_t) = nullptr;
  return Real(real, "posix_fallocate")(fd, at, length);
}

int rename(const char* from, const char* to) {
  CountTwoPaths(AT_FDCWD, from, AT_FDCWD, to, "rename");
  static int (*real)(const char*, const char*) = nullptr;
  return Real(real, "rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  CountTwoPaths(fromDir, from, toDir, to, "rename");
  static int (*real)(int, const char*, int, const char*) = nullptr;
  return Real(real, "renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  CountTwoPaths(fromDir, from, toDir, to, "rename");
  static int (*real)(int, const char*, int, const char*, unsigned int) = nullptr;
  return Real(real, "renameat2")(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
  CountTwoPaths(AT_FDCWD, from, AT_FDCWD, to, "link");
  static int (*real)(const char*, const char*) = nullptr;
  return Real(real, "link")(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  CountTwoPaths(fromDir, from, toDir, to, "link");
  static int (*real)(int, const char*, int, const char*, int) = nullptr;
  return Real(real, "linkat")(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  CountPath(AT_FDCWD, path, "unlink");
  static int (*real)(const char*) = nullptr;
  return Real(real, "unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  if ((flags & AT_REMOVEDIR) == 0) CountPath(dirfd, path, "unlink");
  static int (*real)(int, const char*, int) = nullptr;
  return Real(real, "unlinkat")(dirfd, path, flags);
}

int truncate(const char* path, off_t length) {
  CountPath(AT_FDCWD, path, "truncate");
  static int (*real)(const char*, off_t) = nullptr;
  return Real(real, "truncate")(path, length);
}

int truncate64(const char* path, off64_t length) {
  CountPath(AT_FDCWD, path, "truncate");
  static int (*real)(const char*, off64_t) = nullptr;
  return Real(real, "truncate64")(path, length);
}

int ftruncate(int fd, off_t length) {
  CountDescriptor(fd, "ftruncate");
  static int (*real)(int, off_t) = nullptr;
  return Real(real, "ftruncate")(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  CountDescriptor(fd, "ftruncate");
  static int (*real)(int, off64_t) = nullptr;
  return Real(real, "ftruncate64")(fd, length);
}

int fsync(int fd) {
  CountSync(fd, "fsync");
  static int (*real)(int) = nullptr;
  return Real(real, "fsync")(fd);
}

int fdatasync(int fd) {
  CountSync(fd, "fdatasync");
  static int (*real)(int) = nullptr;
  return Real(real, "fdatasync")(fd);
}

}  // extern "C"
