// Finding the door's other copies through /proc.
#include "app/running_doors.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

// The whole of a small file of /proc; false when it cannot be read (the
// environment of another user's process).
bool ReadProcFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char piece[4096];
  size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

std::string ProcFile(const std::string& path) {
  std::string bytes;
  ReadProcFile(path, bytes);
  return bytes;
}

std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

// The NUL-separated parts of a command line or an environment.
std::vector<std::string> NulParts(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Setting(const std::string& environment, const std::string& name) {
  for (const std::string& entry : NulParts(environment)) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return "";
}

std::string OwnEnvironment() {
  std::string bytes;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    bytes += *entry;
    bytes += '\0';
  }
  return bytes;
}

std::string OwnWorkingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// True when the command line is the door's own run for a caller: the
// program morven with one argument that is no option.
bool IsDoorRun(const std::vector<std::string>& arguments, const std::string& command) {
  if (arguments.size() != 2 || arguments[1].rfind("--", 0) == 0) return false;
  const std::string& program = arguments[0];
  const size_t slash = program.rfind('/');
  const std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  return base == "morven" || command == "morven\n";
}

}  // namespace

std::string DropDirectoryOf(const std::string& argument, const std::string& workingDirectory,
                            const std::string& environment) {
  std::string name = argument;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::string path;
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive) {
    const char letter = static_cast<char>(name[0] & ~0x20);
    path = Setting(environment, std::string("DOS_DRIVE_") + letter) + "/" + name.substr(2);
  } else if (!name.empty() && name[0] == '/') {
    path = name;
  } else {
    path = workingDirectory + "/" + name;
  }
  char canonical[PATH_MAX];
  if (realpath(path.c_str(), canonical) != nullptr) return canonical;
  // Not there as written: the same spelling at least.
  std::string plain;
  for (const char c : path) {
    if (c != '/' || plain.empty() || plain.back() != '/') plain += c;
  }
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  return plain;
}

std::vector<RunningDoor> DoorsOnSameNode(const std::string& argument) {
  std::vector<RunningDoor> found;
  const std::string mine = DropDirectoryOf(argument, OwnWorkingDirectory(), OwnEnvironment());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const int self = static_cast<int>(getpid());
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == self) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    const std::vector<std::string> arguments = NulParts(ProcFile(base + "/cmdline"));
    if (!IsDoorRun(arguments, ProcFile(base + "/comm"))) continue;
    RunningDoor door;
    door.pid = static_cast<int>(pid);
    door.argument = arguments[1];
    door.directory = LinkTarget(base + "/cwd");
    std::string environment;
    const bool environmentRead = ReadProcFile(base + "/environ", environment);
    const bool refused = !environmentRead && (errno == EACCES || errno == EPERM);
    if (environmentRead && !door.directory.empty()) {
      if (DropDirectoryOf(door.argument, door.directory, environment) == mine) found.push_back(door);
    } else if (refused && door.argument == argument) {
      // Another user's process keeps its settings to itself: the same
      // argument is all that can be told.
      door.settingsHidden = true;
      found.push_back(door);
    }
    // Otherwise the process ended while it was looked at: its folder went
    // after its command line was read (or, as it ends, its working
    // directory goes before the rest). It serves no caller any more.
  }
  closedir(proc);
  return found;
}
