// The sysop's tools (morven --check, morven --report) run through the built
// door as a sysop runs them from the door's directory, with what they wrote
// and how they ended; and a picture of a whole BBS tree, to show that a tool
// changed nothing in it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace e2e {

struct ToolRun {
  int exitCode = -1;  // -1 when it did not end with a code
  std::string out;
  std::string err;
};

// Runs the door program with the arguments in `directory`, with the test's
// environment less the door's own settings, plus `settings`. A data limit
// (bytes) bounds the heap and every other private writable mapping of the
// program: an allocation beyond it fails.
inline ToolRun RunTool(const std::string& directory, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& settings, rlim_t dataLimit = RLIM_INFINITY) {
  ToolRun run;
  doortest::ScratchDir outputs;
  const std::string outPath = outputs.File("out");
  const std::string errPath = outputs.File("err");
  std::vector<std::string> argv = {MORVEN_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "DOS_DRIVE_", 10) != 0 && std::strncmp(*entry, "DOOR_", 5) != 0 &&
        std::strncmp(*entry, "FOSSIL_", 7) != 0) {
      envp.emplace_back(*entry);
    }
  }
  envp.insert(envp.end(), settings.begin(), settings.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& e : envp) env.push_back(e.data());
  env.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = open("/dev/null", O_RDONLY);
    const rlimit limit{dataLimit, dataLimit};
    if (out < 0 || err < 0 || none < 0 || chdir(directory.c_str()) != 0) _exit(127);
    if (dataLimit != RLIM_INFINITY && setrlimit(RLIMIT_DATA, &limit) != 0) _exit(127);
    dup2(none, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = doortest::ReadBytes(outPath);
  run.err = doortest::ReadBytes(errPath);
  return run;
}

// Every entry under the directory, by path: its kind, mode, and bytes or the
// place a link points to.
inline void PictureTree(const std::string& directory, std::map<std::string, std::string>& picture) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string& seen = picture[path];
    seen = std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t length = readlink(path.c_str(), target, sizeof target);
      seen += "-> " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      PictureTree(path, picture);
    } else if (S_ISREG(st.st_mode)) {
      seen += doortest::ReadBytes(path);
    }
  }
  closedir(dir);
}

inline std::map<std::string, std::string> TreePicture(const std::string& directory) {
  std::map<std::string, std::string> picture;
  PictureTree(directory, picture);
  return picture;
}

// The first difference between two pictures, or empty.
inline std::string PictureDifference(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  for (const auto& [path, seen] : before) {
    const auto found = after.find(path);
    if (found == after.end()) return path + " is gone";
    if (found->second != seen) return path + " changed";
  }
  for (const auto& [path, seen] : after) {
    if (before.find(path) == before.end()) return path + " was made";
  }
  return "";
}

}  // namespace e2e
