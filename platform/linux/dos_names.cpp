// DOS file names to host paths.
//
// The old platform cut a name to 79 characters, separated its parts with
// backslashes, began it with an optional drive letter and ignored letter case.
// Here a drive stands for a directory named by the setting DOS_DRIVE_X (the
// root when unset), and each part is looked up in its directory: the exact
// spelling when it exists, else the first entry in byte order that differs
// only in letter case (ASCII letters only, as the door's names are), else the
// part as written. Once a part matches nothing, the parts below it cannot
// exist and keep their spelling without a directory scan.
//
// Where a part has no exact match and more than one entry matches it
// without regard to case, the file calls refuse the name: the old platform
// could never hold two such names, and picking one of them would let an
// operation read one file and write the other.
//
// A resolved name (ResolveFileName) is a host path with links followed,
// taken by the file calls exactly as it is.
//
// A drive-relative name such as C:FOO counts from the drive's directory,
// since the door keeps no current directory per drive. A name that starts
// with a backslash and no drive counts from the host's root.
#include "platform/dos_files.h"
#include "platform/linux/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr size_t kDosNameLimit = 79;

// A DOS name split into the host directory it starts from and its own parts.
struct SplitName {
  std::string start;                 // "", "/" or a drive directory ending in '/'
  std::vector<std::string> parts;    // the parts between slashes, empty ones dropped
  bool trailingSlash = false;        // the name ended in a separator
};

// The letter in upper case when it is an ASCII letter, else unchanged.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when c is an ASCII letter, the only drive letters there are.
bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when the two names are the same apart from ASCII letter case.
bool SameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The host directory of a drive, with one '/' at its end.
std::string DriveDirectory(char letter) {
  const std::string setting = std::string("DOS_DRIVE_") + UpperAscii(letter);
  const char* value = std::getenv(setting.c_str());
  std::string directory = (value != nullptr) ? value : "";
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  return directory + "/";
}

// Cuts the name, turns its separators around and takes its drive apart.
SplitName Split(const char* dosName) {
  std::string name(dosName, strnlen(dosName, kDosNameLimit));
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  SplitName split;
  size_t at = 0;
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    split.start = DriveDirectory(name[0]);
    at = 2;
  } else if (!name.empty() && name[0] == '/') {
    split.start = "/";
  }
  while (at < name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    if (end > at) split.parts.push_back(name.substr(at, end - at));
    at = end + 1;
  }
  split.trailingSlash = !split.parts.empty() && name.back() == '/';
  return split;
}

// True when something of exactly that name exists (a dangling link counts);
// link tells whether it is a symbolic link.
bool Exists(const std::string& path, bool& link) {
  struct stat st;
  if (LookAt(path, false, st) != 0) return false;
  link = S_ISLNK(st.st_mode);
  return true;
}

// The entries of the directory that match the part without regard to letter
// case: the first in byte order, and how many there are.
struct CaseMatches {
  std::string first;
  std::string second;  // the next in byte order, when there is more than one
  int count = 0;
};

CaseMatches FindIgnoringCase(const std::string& directory, const std::string& part) {
  CaseMatches matches;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return matches;
  while (const dirent* entry = readdir(dir)) {
    if (!SameIgnoringCase(entry->d_name, part)) continue;
    ++matches.count;
    const std::string name = entry->d_name;
    if (matches.first.empty() || name < matches.first) {
      matches.second = matches.first;
      matches.first = name;
    } else if (matches.second.empty() || name < matches.second) {
      matches.second = name;
    }
  }
  closedir(dir);
  return matches;
}

// A name put together part by part, and the first part that more than one
// entry matched without regard to letter case, if any.
struct Mapped {
  std::string path;
  bool ambiguous = false;
  bool ambiguousIsLast = false;  // the twins are of the last part
  std::string twins[2];          // their host paths
  bool lastNoLink = false;       // the last part stands exactly as written, and is no link
};

// Puts the parts together under their start, matching letter case part by
// part; the last part is left as written when keepLastPart is set.
Mapped Map(const char* dosName, bool keepLastPart) {
  const SplitName split = Split(dosName);
  Mapped mapped;
  std::string& path = mapped.path;
  path = split.start;
  bool found = true;  // every part so far exists on the host
  for (size_t i = 0; i < split.parts.size(); ++i) {
    const std::string& part = split.parts[i];
    const bool last = i + 1 == split.parts.size();
    std::string spelling = part;
    const bool lookUp = found && !(keepLastPart && last) && part != "." && part != "..";
    bool link = true;
    const bool exact = lookUp && Exists(path + part, link);
    if (last) mapped.lastNoLink = exact && !link;
    if (lookUp && !exact) {
      const CaseMatches matches = FindIgnoringCase(path, part);
      spelling = matches.first;
      if (spelling.empty()) {
        spelling = part;
        found = false;
      } else if (matches.count > 1 && !mapped.ambiguous) {
        mapped.ambiguous = true;
        mapped.ambiguousIsLast = last;
        mapped.twins[0] = path + matches.first;
        mapped.twins[1] = path + matches.second;
      }
    }
    path += spelling;
    if (!last || split.trailingSlash) path += '/';
  }
  return mapped;
}

std::string Resolve(const char* dosName, bool keepLastPart) { return Map(dosName, keepLastPart).path; }

// The directory part and the leaf of a host path.
void SplitLeaf(const std::string& path, std::string& directory, std::string& leaf) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.assign(1, '.');
    leaf = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
}

// Links followed through to the file they finally lead to; a link that
// leads round in circles, or through too many links, is error 3.
constexpr int kLinkLimit = 40;

uint16_t FollowLinks(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (LookAt(path, false, st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == kLinkLimit) return 3;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t size = readlink(CallPath(path).c_str(), target.data(), target.size() - 1);
    if (size < 0) return 3;
    const std::string to(target.data(), static_cast<size_t>(size));
    std::string directory;
    std::string leaf;
    SplitLeaf(path, directory, leaf);
    path = (!to.empty() && to[0] == '/') ? to : directory + "/" + to;
  }
}

// The name with every part as written: the path the name stands for when
// each part exists in exactly that spelling.
std::string AsWritten(const SplitName& split) {
  std::string path = split.start;
  for (size_t i = 0; i < split.parts.size(); ++i) path += (i == 0 ? "" : "/") + split.parts[i];
  if (split.trailingSlash) path += '/';
  return path;
}

// The file a host path stands for when every part of it exists: the kernel
// walks it once, following every link, and tells the path it came to. On
// a network file system each look at a path walks it again, a round trip a
// directory, so this one walk stands for the look at each part and the
// following of its links. False when the path does not all exist (or the
// system cannot tell): the parts are then looked at one by one.
bool FinalPathOf(const std::string& path, std::string& hostPath) {
  if (path.empty()) return false;
  const int fd = open(CallPath(path).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t size = readlink(link, target, sizeof target);
  close(fd);
  if (size <= 0 || static_cast<size_t>(size) >= sizeof target || target[0] != '/') return false;
  const std::string final(target, static_cast<size_t>(size));
  // A file removed meanwhile is named as it was, with this mark after it.
  constexpr std::string_view kRemoved = " (deleted)";
  if (final.size() >= kRemoved.size() && final.compare(final.size() - kRemoved.size(), kRemoved.size(), kRemoved) == 0) {
    return false;
  }
  hostPath = final;
  return true;
}

}  // namespace

uint16_t ResolveHostName(const char* dosName, std::string& hostPath, std::string& conflict) {
  hostPath.clear();
  conflict.clear();
  // Every part as written: no part needs matching, and none is ambiguous.
  if (FinalPathOf(AsWritten(Split(dosName)), hostPath)) return 0;
  const Mapped mapped = Map(dosName, false);
  if (mapped.ambiguous) {
    conflict = mapped.twins[0] + " and " + mapped.twins[1];
    return mapped.ambiguousIsLast ? 2 : 3;
  }
  std::string path = mapped.path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A last part the mapping found as written and no link has none to follow.
  const uint16_t linkError = mapped.lastNoLink ? 0 : FollowLinks(path);
  if (linkError != 0) return linkError;
  std::string directory;
  std::string leaf;
  SplitLeaf(path, directory, leaf);
  char* real = realpath(directory.c_str(), nullptr);
  if (real == nullptr) return 3;
  std::string canonical = real;
  free(real);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    hostPath = canonical;
    return 0;
  }
  hostPath = canonical == "/" ? "/" + leaf : canonical + "/" + leaf;
  return 0;
}

uint16_t MapHostName(const char* dosName, bool keepLastPart, std::string& hostPath, std::string& conflict) {
  const Mapped mapped = Map(dosName, keepLastPart);
  hostPath = mapped.path;
  conflict.clear();
  if (!mapped.ambiguous) return 0;
  conflict = mapped.twins[0] + " and " + mapped.twins[1];
  return mapped.ambiguousIsLast ? 2 : 3;
}

std::string HostPath(const char* dosName) { return Resolve(dosName, false); }

std::string HostPathAsWritten(const char* dosName) { return AsWritten(Split(dosName)); }

std::string HostPathForNewName(const char* dosName) { return Resolve(dosName, true); }

std::string HostParentDirectory(const std::string& hostPath) {
  size_t end = hostPath.size();
  while (end > 1 && hostPath[end - 1] == '/') --end;
  const size_t slash = hostPath.rfind('/', end - (end > 0 ? 1 : 0));
  if (end == 0 || slash == std::string::npos) return ".";
  size_t parentEnd = slash;
  while (parentEnd > 0 && hostPath[parentEnd - 1] == '/') --parentEnd;
  return parentEnd == 0 ? "/" : hostPath.substr(0, parentEnd);
}

int StatAsKnown(int directory, const char* path, int flags, struct stat& st) {
  struct statx about {};
  if (statx(directory, path, flags | AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &about) != 0) {
    // A kernel without statx: the plain call.
    return errno == ENOSYS ? fstatat(directory, path, &st, flags) : -1;
  }
  st = {};
  st.st_mode = about.stx_mode;
  st.st_size = static_cast<off_t>(about.stx_size);
  st.st_dev = makedev(about.stx_dev_major, about.stx_dev_minor);
  st.st_ino = static_cast<ino_t>(about.stx_ino);
  st.st_uid = about.stx_uid;
  st.st_gid = about.stx_gid;
  st.st_nlink = about.stx_nlink;
  return 0;
}

int LookAt(const std::string& hostPath, bool follow, struct stat& st) {
  return StatAsKnown(AT_FDCWD, CallPath(hostPath).c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, st);
}

std::string CallPath(const std::string& hostPath) {
  if (hostPath.empty() || hostPath[0] != '/' || hostPath.back() == '/') return hostPath;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || here[0] != '/') return hostPath;
  const std::string_view directory(here);
  if (hostPath == directory) return ".";
  if (directory == "/") return hostPath;
  // The deepest directory the two share: the current directory's path up to
  // a slash (or its end) that the host path has at the same place.
  const std::string_view path(hostPath);
  size_t shared = 0;
  for (size_t at = 1; at <= directory.size(); ++at) {
    if (at == directory.size() || directory[at] == '/') {
      if (path.size() > at && path[at] == '/' && path.compare(0, at, directory.substr(0, at)) == 0) shared = at;
    }
  }
  if (shared == 0) return hostPath;
  const std::string_view rest = path.substr(shared + 1);
  // Parts that step around (".", "..", empty) are left to the kernel as given.
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return hostPath;
    start = end + 1;
  }
  std::string way;
  for (size_t at = shared; at < directory.size(); ++at) {
    if (directory[at] == '/') way += "../";
  }
  return way + std::string(rest);
}

std::string DriveSettingProblem() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string setting = std::string("DOS_DRIVE_") + letter;
    const char* value = std::getenv(setting.c_str());
    if (value == nullptr) continue;
    struct stat st;
    if (*value == '\0' || stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) {
      return "The setting " + setting + "=" + value + " names no directory.";
    }
  }
  return "";
}

}  // namespace platform
