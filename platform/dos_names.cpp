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
// A drive-relative name such as C:FOO counts from the drive's directory,
// since the door keeps no current directory per drive. A name that starts
// with a backslash and no drive counts from the host's root.
#include "platform/dos_files.h"
#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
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

// True when something of exactly that name exists (a dangling link counts).
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of the directory that matches the part without regard to letter
// case, first in byte order; empty when there is none.
std::string FindIgnoringCase(const std::string& directory, const std::string& part) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return "";
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(entry->d_name, part) && (best.empty() || best > entry->d_name)) {
      best = entry->d_name;
    }
  }
  closedir(dir);
  return best;
}

// Puts the parts together under their start, matching letter case part by
// part; the last part is left as written when keepLastPart is set.
std::string Resolve(const char* dosName, bool keepLastPart) {
  const SplitName split = Split(dosName);
  std::string path = split.start;
  bool found = true;  // every part so far exists on the host
  for (size_t i = 0; i < split.parts.size(); ++i) {
    const std::string& part = split.parts[i];
    const bool last = i + 1 == split.parts.size();
    std::string spelling = part;
    const bool lookUp = found && !(keepLastPart && last) && part != "." && part != "..";
    if (lookUp && !Exists(path + part)) {
      spelling = FindIgnoringCase(path, part);
      if (spelling.empty()) {
        spelling = part;
        found = false;
      }
    }
    path += spelling;
    if (!last || split.trailingSlash) path += '/';
  }
  return path;
}

}  // namespace

std::string HostPath(const char* dosName) { return Resolve(dosName, false); }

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
