// The -P options that make strace meet the calls on some files. strace
// compares a call's path as the call gave it, and the door names a file of
// its current directory by its leaf alone, so such a file is given both by
// its full path and by its leaf.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace doortest {

// The path with every link in it followed, as strace and /proc name files.
// A name that does not stand yet is put beside its resolved folder.
inline std::string StraceRealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  if (realpath(path.substr(0, slash).c_str(), resolved) == nullptr) return path;
  return std::string(resolved) + path.substr(slash);
}

// "-P path" for each file, and "-P leaf" too for one in `directory`, the
// door's current directory.
inline std::vector<std::string> StracePathOptions(const std::vector<std::string>& paths,
                                                  const std::string& directory) {
  const std::string here = StraceRealPath(directory);
  std::vector<std::string> options;
  for (const std::string& path : paths) {
    const std::string real = StraceRealPath(path);
    options.push_back("-P");
    options.push_back(real);
    const size_t slash = real.rfind('/');
    if (slash != std::string::npos && slash > 0 && real.compare(0, slash, here) == 0 && here.size() == slash) {
      options.push_back("-P");
      options.push_back(real.substr(slash + 1));
    }
  }
  return options;
}

}  // namespace doortest
